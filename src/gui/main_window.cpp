#include "gui/main_window.h"

// The window's life: made hidden, brought up, closed to the tray, and the one close that ends
// the program. Its controls are in main_window_controls.cpp.

#include "base/message_box.h" // the program's title
#include "base/panel_texts.h"
#include "base/program_info.h"
#include "core/bot_supervisor.h"
#include "gui/launch_feedback.h"
#include "gui/pictures/pictures.h"
#include "gui/window_state.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>

namespace quillon {
namespace {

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
    setFixedSize(270, 381);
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
    if (visible)
        buildControls();
    QWidget::setVisible(visible);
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
