#include "app/application.h"

#include "app/event_loop_start.h"

#include "base/log_files.h"
#include "base/program_info.h"
#include "core/bot_supervisor.h"
#include "gui/desktop_integration.h"
#include "gui/main_window.h"
#include "gui/message_box_dialog.h"
#include "launch/command_line.h"
#include "launch/command_line_output.h"
#include "launch/control_channel.h"
#include "launch/control_client.h"
#include "launch/control_server.h"
#include "launch/launch_token.h"
#include "launch/panel_request.h"
#include "launch/panel_status.h"
#include "launch/program_arguments.h"
#include "launch/single_instance.h"
#include "platform/bot_process.h"
#include "platform/close_signals.h"
#include "platform/session_bus.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <chrono>
#include <functional>

namespace quillon {
namespace {

// How long a second launch waits for a panel that holds the lock to listen: it makes its tray
// icon, supervisor and window first, well under a second on a loaded machine.
constexpr std::chrono::milliseconds StartingPanelPatience(4500);

// Calls `done` once `settled` holds for what the supervisor shows: at once when it already does.
void whenSettled(BotSupervisor& supervisor, std::function<bool()> settled,
                 std::function<void()> done)
{
    if (settled()) {
        done();
        return;
    }
    auto* watch = new QObject(&supervisor);
    QObject::connect(&supervisor, &BotSupervisor::displayChanged, watch,
                     [watch, settled = std::move(settled), done = std::move(done)] {
                         if (!settled())
                             return;
                         watch->deleteLater();
                         done();
                     });
}

// What a second launch asked for, done as the window's own buttons and menu do it; `done` once
// the bot has been launched or has ended, so that the asker's exit code means it.
void carryOut(ControlCommand request, const QByteArray& activationToken, BotSupervisor& supervisor,
              MainWindow& window, const std::function<void()>& done)
{
    switch (request) {
    case ControlCommand::Show: {
        // A window that shows wakes Qt's accessibility bridge, which asks Qt's own session
        // connection and waits for it: not before the bus has settled (within its bound).
        SessionBus& bus = SessionBus::shared();
        if (!bus.isSettled()) {
            QObject::connect(
                &bus, &SessionBus::settled, &window,
                [&window, activationToken, done] {
                    window.showAndRaise(activationToken);
                    done();
                },
                Qt::SingleShotConnection);
            return;
        }
        window.showAndRaise(activationToken);
        break;
    }
    case ControlCommand::Start:
        // As the Start button: only when it can be pressed.
        if (supervisor.display().startAvailable)
            supervisor.start();
        whenSettled(
            supervisor, [&supervisor] { return !supervisor.display().launchPending; }, done);
        return;
    case ControlCommand::Stop:
        supervisor.stop();
        whenSettled(
            supervisor, [&supervisor] { return !supervisor.botRunning(); }, done);
        return;
    case ControlCommand::Quit:
        window.exitProgram();
        break;
    case ControlCommand::Status:
        break; // the control channel answers it itself
    }
    done();
}

} // namespace

int runApplication(int argc, char** argv)
{
    // Read before the application object: --help and --version answer without a display, and a
    // mistake takes no lock, shows nothing and starts no bot. On Windows their texts need a box
    // all the same: the system's own, until the program's dialogs are installed.
    installSystemMessageBoxes();
    const CommandLineOutcome command =
        readCommandLine(programArguments(argc, argv), QDir::currentPath());
    if (const auto* exit = std::get_if<ExitNow>(&command))
        return finish(*exit);
    if (const auto* ask = std::get_if<AskPanel>(&command)) {
        // Needs no display: scripts and scheduled tasks run it anywhere the user's panel runs.
        const QCoreApplication app(argc, argv);
        const QByteArray token = ask->command == ControlCommand::Show
                                     ? letRunningPanelComeForward(takeLaunchToken())
                                     : QByteArray();
        return finish(panelRequestOutcome(
            *ask, askRunningPanel(controlChannelName(), ask->command, token), lockHolderPid()));
    }
    const QString folder = std::get<RunPanel>(command).appFolder;
    // Before any thread or child exists: the bot's descendants that detach stay the panel's.
    adoptOrphanedDescendants();
    // Before Qt reads it: this launch's token is the panel's to spend or end (finishLaunch).
    const QByteArray launchToken = takeLaunchToken();

    QApplication app(argc, argv);
    // What the subreaper adopts (and the folder opener Qt starts detached) is reaped as it ends.
    reapAdoptedChildren();
    QApplication::setApplicationName(QString::fromLatin1(ProgramName));
    QApplication::setApplicationVersion(QString::fromLatin1(ProgramVersion));
    // The launcher's id: a Wayland compositor takes it as the window's app_id and matches the
    // window to its launcher (its icon, its name, its running-window entry) by it alone.
    QApplication::setDesktopFileName(QString::fromLatin1(ApplicationId));
    // No application-wide window icon: Qt would hand it to the window system, drawn at four
    // sizes, for every window it makes, the tray icon's own hidden one included, and so before
    // the icon could show. The panel's window and its message boxes carry it themselves.

    // The panel lives on in the notification area when its window is closed or a box goes.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance;
    if (!instance.tryAcquire()) {
        // Another panel of this user runs: it is the one the user wanted to see. Launched twice
        // by one double-click, it holds the lock before it listens: asked until it does. One
        // that never answers is hung, and this launch says so instead of ending as if shown.
        if (std::holds_alternative<QByteArray>(
                askRunningPanel(controlChannelName(), ControlCommand::Show,
                                letRunningPanelComeForward(launchToken), StartingPanelPatience)))
            return 0;
        return finish(panelDoesNotAnswer(lockHolderPid()));
    }

    // The log and the control channel first, before anything touches the session bus: a bus
    // that does not answer holds up neither, so --status answers from the first second.
    SupervisorOptions options;
    options.appFolder = folder;
    BotSupervisor supervisor(options);
    // Beside the bot's output, in the folder kept for this bot's folder ("Open log" opens it).
    writeLogTo(panelLogFile(supervisor.logFolder()));
    MainWindow window(supervisor);
    installMessageBoxDialogs(&window);
    // The program ends once the bot's tree has (the window's end asks the supervisor to shut
    // down: the bot asked to end, given its grace, then killed). Nothing of that blocks, so the
    // panel answers meanwhile; the timer is the last resort of a program that must end.
    QObject::connect(&window, &MainWindow::programEnded, &app, [&options] {
        QTimer::singleShot(options.stopGrace + std::chrono::seconds(2),
                           [] { QCoreApplication::exit(0); });
    });
    QObject::connect(&supervisor, &BotSupervisor::shutDownComplete, &app,
                     [] { QCoreApplication::exit(0); });
    watchCloseSignals([&window] { window.exitProgram(); });
    // The desktop session ending quits the application at once: the bot's tree is killed now,
    // since no event loop is left to wait on its end.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &supervisor,
                     &BotSupervisor::stopOnClose);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, &MainWindow::exitProgram);

    // A second launch of the program reaches this panel here.
    ControlServer control(
        [&supervisor, &window] {
            return panelStatusOf(supervisor.display(), window.isVisible() && !window.isMinimized());
        },
        [&supervisor, &window](ControlCommand request, const QByteArray& activationToken,
                               std::function<void()> done) {
            carryOut(request, activationToken, supervisor, window, done);
        });
    control.listen(controlChannelName());

    // Then the session bus, connected off the GUI thread within its bound; it lives as long as
    // the application, past the bot's tree, whose scope it may still have to kill. The icon
    // waits for it (Qt's tray must not meet a bus that does not answer), and comes with the
    // stopped look until the supervisor says otherwise.
    auto* bus = new SessionBus({}, SessionBus::ConnectBound, &app);
    DesktopIntegration desktop(*bus, {QCoreApplication::applicationFilePath(), folder});
    desktop.follow(supervisor, window);

    // Without a notification area the hidden window could not be reached: show it instead.
    // The launch's token is spent on the window when it shows, else its feedback is ended.
    desktop.whenTrayKnown([&desktop, &window, launchToken] {
        if (!desktop.trayAvailable())
            window.show();
        window.finishLaunch(launchToken);
    });
    // Once the bus has settled: a bot that cannot start says so in a box.
    return execOnceBusSettled(*bus, [&supervisor] { supervisor.startIfConfigured(); });
}

} // namespace quillon
