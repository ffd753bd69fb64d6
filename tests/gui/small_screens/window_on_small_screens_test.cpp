// The window on screens too small for it, offscreen with screens of several sizes and scales
// (screens.json): shown on each, it lies wholly inside the screen's free area, its frame
// included, shows the top-left of its controls, and can be scrolled to every one of them; where
// it fits it stays as it always was. And the geometry it follows, case by case.
#include "gui_fixtures.h"
#include "wait_until.h"

#include "gui/window_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

namespace quillon {
namespace {

using test::findControl;
using test::LoadedWindow;
using test::TempAppFolder;

constexpr QSize Layout(270, 381);
// What the window keeps for a frame the window system does not tell (offscreen tells none).
constexpr QMargins Frame(4, 32, 4, 4);

struct FitCase
{
    const char* name;
    QPoint current;
    QRect available;
    QRect fitted;
};

void PrintTo(const FitCase& c, std::ostream* out)
{
    *out << c.name;
}

class FitWindow : public ::testing::TestWithParam<FitCase>
{
};

TEST_P(FitWindow, KeepsTheWindowAndItsFrameInsideTopLeftFirst)
{
    const FitCase& c = GetParam();
    const QRect fitted = fitWindow(Layout, c.current, c.available, Frame);
    EXPECT_EQ(fitted, c.fitted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FitWindow,
    ::testing::Values(
        FitCase{"fits where it is", QPoint(300, 200), QRect(0, 0, 1024, 768),
                QRect(300, 200, 270, 381)},
        FitCase{"fits once moved in from the bottom right", QPoint(900, 700),
                QRect(0, 0, 1024, 768), QRect(1024 - 4 - 270, 768 - 4 - 381, 270, 381)},
        FitCase{"fits once moved in from the top left, frame included", QPoint(-50, 0),
                QRect(0, 0, 1024, 768), QRect(4, 32, 270, 381)},
        FitCase{"on a second screen", QPoint(0, 0), QRect(1024, 0, 800, 600),
                QRect(1028, 32, 270, 381)},
        // 640x400 logical, a scale of 2 on a 1280x800 output: cut at the bottom.
        FitCase{"too low", QPoint(185, 10), QRect(0, 0, 640, 400), QRect(185, 32, 270, 364)},
        FitCase{"too narrow", QPoint(10, 10), QRect(0, 0, 240, 900), QRect(4, 32, 232, 381)},
        FitCase{"too small both ways", QPoint(50, 50), QRect(0, 0, 200, 150),
                QRect(4, 32, 192, 114)},
        FitCase{"no room at all keeps the top left corner", QPoint(50, 50), QRect(0, 0, 6, 20),
                QRect(4, 32, 1, 1)}),
    [](const auto& tested) {
        std::string name = tested.param.name;
        for (char& c : name)
            if (c == ' ' || c == ',')
                c = '_';
        return name;
    });

QScreen* screenNamed(const char* name)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == QLatin1String(name))
            return screen;
    return nullptr;
}

struct ScreenCase
{
    const char* screen;
    bool fits; // the whole window, at its own size
};

void PrintTo(const ScreenCase& c, std::ostream* out)
{
    *out << c.screen;
}

class WindowOnScreen : public ::testing::TestWithParam<ScreenCase>
{
};

TEST_P(WindowOnScreen, LiesInsideItAndReachesEveryControl)
{
    const ScreenCase& c = GetParam();
    QScreen* screen = screenNamed(c.screen);
    ASSERT_NE(screen, nullptr) << "the offscreen platform was not given screens.json";
    const QRect available = screen->availableGeometry();

    const TempAppFolder folder;
    LoadedWindow panel(folder);
    MainWindow& window = panel.window;
    window.setScreen(screen);
    window.showAndRaise();
    ASSERT_TRUE(window.isVisible());
    auto* scroller = findControl<QScrollArea>(window, "windowScroller");
    auto* surface = findControl<QWidget>(window, "windowSurface");
    // The scroll area lays itself out once the window's resize has come through the event loop.
    ASSERT_TRUE(test::waitUntil([&] { return scroller->size() == window.size(); }));

    const QRect placed = window.geometry();
    // Where it fits, the window manager places it (offscreen has none: the screen's corner);
    // where it does not, the panel does, leaving room for the frame it is not told of.
    EXPECT_TRUE(available.contains(c.fits ? placed : placed.marginsAdded(Frame)))
        << "placed at " << placed.x() << "," << placed.y() << " " << placed.width() << "x"
        << placed.height() << " on " << available.width() << "x" << available.height();
    EXPECT_EQ(surface->size(), Layout) << "the controls keep their layout";
    EXPECT_EQ(scroller->horizontalScrollBar()->value(), 0) << "the left first";
    EXPECT_EQ(scroller->verticalScrollBar()->value(), 0) << "the top first";
    if (c.fits) {
        EXPECT_EQ(window.size(), Layout);
        EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "not resizable where it fits";
        EXPECT_EQ(surface->mapTo(&window, QPoint(0, 0)), QPoint(0, 0));
        EXPECT_FALSE(scroller->verticalScrollBar()->isVisible());
        EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible());
        return;
    }
    EXPECT_LT(window.minimumSize().width(), window.maximumSize().width())
        << "resizable, so that the desktop may fit it better";
    // Every control can be scrolled into sight: the surface's far corner lies in the viewport
    // once scrolled to the end.
    scroller->horizontalScrollBar()->setValue(scroller->horizontalScrollBar()->maximum());
    scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
    const QPoint farCorner = surface->mapTo(scroller->viewport(), QPoint(269, 380));
    EXPECT_TRUE(scroller->viewport()->rect().contains(farCorner))
        << "the bottom right corner stays out of reach at " << farCorner.x() << ","
        << farCorner.y();
    window.hide();
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowOnScreen,
                         ::testing::Values(ScreenCase{"roomy", true},
                                           ScreenCase{"wayland-scale-2", false},
                                           ScreenCase{"x11-scale-2", false},
                                           ScreenCase{"narrow", false},
                                           ScreenCase{"tiny", false}),
                         [](const auto& tested) {
                             std::string name = tested.param.screen;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

} // namespace
} // namespace quillon
