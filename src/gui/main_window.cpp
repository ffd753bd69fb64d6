#include "gui/main_window.h"

// The window's life: made hidden, brought up, closed to the tray, and the one close that ends
// the program. Its controls are in main_window_controls.cpp.

#include "base/message_box.h" // the program's title
#include "base/panel_texts.h"
#include "base/program_info.h"
#include "core/bot_supervisor.h"
#include "gui/launch_feedback.h"
#include "gui/pictures/pictures.h"
#include "gui/window_fit.h"
#include "gui/window_state.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>

namespace quillon {
namespace {

// The layout's size, in logical pixels: Qt scales them to the screen itself.
constexpr QSize LayoutSize(270, 381);
// The smallest a window cut to its screen may be made: the Start and STOP buttons and a line.
constexpr QSize SmallestCutWindow(150, 100);
// What a desktop keeps around a window that Qt is not told of before it frames the window: a
// title bar and thin edges. A Wayland compositor never tells its own title bar, nor its panels
// (the free area is the whole output there): room is kept for one panel as well.
constexpr QMargins AssumedFrame(4, 32, 4, 4);
constexpr int UntoldPanel = 48;

// A plain top-level widget reads as a filler to a screen reader; the panel is a window (a frame
// to AT-SPI).
QAccessibleInterface* accessibleMainWindow(const QString& className, QObject* object)
{
    if (className == QLatin1String(MainWindow::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

MainWindow::MainWindow(BotSupervisor& supervisor, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      supervisor_(supervisor), shown_(supervisor.display())
{
    static const bool accessibleAsWindow = [] {
        QAccessible::installFactory(accessibleMainWindow);
        return true;
    }();
    Q_UNUSED(accessibleAsWindow)
    setObjectName(QStringLiteral("mainWindow"));
    // Sizes and positions are in logical pixels; Qt scales them to the screen itself.
    setFixedSize(LayoutSize);
    // The layout was made for an 8-point face of Arial's widths; the desktop's own font (9-point
    // DejaVu Sans, Segoe UI) is wider and would cut counts and the tick short. Arial is on every
    // Windows; on Linux fontconfig gives its metric twin, Liberation Sans.
    setFont(QFont(QStringLiteral("Arial"), 8));
    setWindowIcon(windowIconPicture());
    setWindowTitle(QString::fromLatin1(ProgramTitle));
    connect(&supervisor_, &BotSupervisor::displayChanged, this, &MainWindow::render);
    connect(&supervisor_, &BotSupervisor::windowShowRequested, this, &MainWindow::bringUp);
    connect(&supervisor_, &BotSupervisor::inputsCleared, this, [this] {
        if (!startButton_) {
            phoneText_.clear();
            inputsCleared_ = true;
            return;
        }
        phoneEdit_->clear();
        messageEdit_->clear();
    });
}

void MainWindow::buildControls()
{
    if (startButton_)
        return;
    createControls();
    phoneEdit_->setText(phoneText_);
    if (inputsCleared_)
        messageEdit_->clear();
    drawControls();
}

void MainWindow::setVisible(bool visible)
{
    if (visible) {
        buildControls();
        fitToScreen();
    }
    QWidget::setVisible(visible);
    if (visible)
        placedBefore_ = true;
}

void MainWindow::fitToScreen()
{
    const QScreen* shownOn = screen();
    if (!shownOn)
        return;
    const bool wayland = QGuiApplication::platformName() == QLatin1String("wayland");
    QRect available = shownOn->availableGeometry();
    if (wayland)
        available.setTop(available.top() + UntoldPanel);
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    const QMargins told(inner.left() - outer.left(), inner.top() - outer.top(),
                        outer.right() - inner.right(), outer.bottom() - inner.bottom());
    const QMargins frame = told.isNull() ? AssumedFrame : told;

    QRect fitted = fitWindow(LayoutSize, inner.topLeft(), available, frame);
    // A cut side brings a scroll bar along the other: room for it, where there is room.
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (fitted.size() != LayoutSize)
        fitted = fitWindow(LayoutSize + QSize(fitted.height() < LayoutSize.height() ? scrollBar : 0,
                                              fitted.width() < LayoutSize.width() ? scrollBar : 0),
                           inner.topLeft(), available, frame);
    const bool fits = fitted.size() == LayoutSize;
    // Scroll bars only on a window cut short: one the size of the layout has none to show.
    const Qt::ScrollBarPolicy bars = fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    scroller_->setHorizontalScrollBarPolicy(bars);
    scroller_->setVerticalScrollBarPolicy(bars);
    if (fits) {
        setFixedSize(LayoutSize);
    } else {
        // Resizable, so that the desktop may fit it better still: sway tiles it, GNOME and KDE
        // keep it inside their free area.
        setMinimumSize(SmallestCutWindow.boundedTo(fitted.size()));
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        resize(fitted.size());
    }
    // A Wayland compositor alone places windows. Elsewhere the window manager places a window
    // that fits at its first showing; one that does not, or that was put off the screen since,
    // is moved inside.
    if (!wayland && (!fits || placedBefore_) && fitted.topLeft() != inner.topLeft())
        move(fitted.topLeft() - QPoint(told.left(), told.top())); // move() places the frame
}

MainWindow::~MainWindow() = default;

void MainWindow::setTrayCheck(std::function<bool()> trayAvailable)
{
    trayAvailable_ = std::move(trayAvailable);
}

void MainWindow::render(const PanelDisplay& display)
{
    shown_ = display;
    drawControls();
}

void MainWindow::bringUp()
{
    // Un-minimized and un-rolled-up: a window brought up must be seen whole.
    if (isMinimized())
        showNormal();
    else
        show();
    unshadeWindow(*this);
}

void MainWindow::showAndRaise(const QByteArray& activationToken)
{
    bringUp();
    raise();
    // Qt 6.4's Wayland platform spends the token it finds in XDG_ACTIVATION_TOKEN on the next
    // activation, and clears it; without one a compositor leaves a covered window where it is
    // (sway marks it urgent, GNOME says the panel is ready). X11 window managers need none, but
    // the launch that brought the token waits for its end there.
    const bool wayland = QGuiApplication::platformName() == QLatin1String("wayland");
    if (!activationToken.isEmpty() && wayland)
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    activateWindow();
    if (!wayland)
        endLaunchFeedback(activationToken);
}

void MainWindow::finishLaunch(const QByteArray& launchToken)
{
    if (isVisible())
        showAndRaise(launchToken);
    else
        endLaunchFeedback(launchToken);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (ended_) {
        event->accept();
        return;
    }
    // Only the program's own close (exitProgram) ends it. Every other close is the user's, or
    // the desktop's on the user's behalf: the title bar's box, Alt+F4, the window menu, a
    // Wayland compositor's close, which reaches Qt as a plain close() and not a spontaneous one.
    // The panel lives on in the tray; the bot is not touched.
    if (!exitRequested_) {
        event->ignore();
        // Without a notification area a hidden window could never be reached again.
        if (trayAvailable_ && trayAvailable_())
            hide();
        else
            showMinimized();
        return;
    }
    event->accept();
    end();
}

void MainWindow::exitProgram()
{
    if (ended_)
        return;
    // Said here, and only here, that this close ends the program; then through the close
    // event, as any close: the window goes at once.
    exitRequested_ = true;
    close();
    // A window never shown gets no close event from Qt: end all the same.
    if (!ended_)
        end();
}

void MainWindow::end()
{
    ended_ = true;
    // The bot is asked to end, as Stop does; the program ends once it has (shutDownComplete).
    supervisor_.shutDown();
    emit programEnded();
}

} // namespace quillon
