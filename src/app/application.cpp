#include "app/application.h"

#include "app/command_line.h"
#include "app/command_line_output.h"
#include "app/program_arguments.h"
#include "app/single_instance.h"
#include "core/bot_supervisor.h"
#include "core/log_files.h"
#include "core/program_info.h"
#include "gui/main_window.h"
#include "gui/message_box_dialog.h"
#include "platform/bot_process.h"
#include "platform/close_signals.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

namespace quillon {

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
    const QString folder = std::get<RunPanel>(command).appFolder;
    // Before any thread or child exists: the bot's descendants that detach stay the panel's.
    adoptOrphanedDescendants();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(ProgramName));
    QApplication::setApplicationVersion(QString::fromLatin1(ProgramVersion));
    // No application-wide window icon: Qt would hand it to the window system, drawn at four
    // sizes, for every window it makes, the tray icon's own hidden one included, and so before
    // the icon could show. The panel's window and its message boxes carry it themselves.

    // The panel lives on in the notification area when its window is closed or a box goes.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance;
    if (!instance.tryAcquire())
        return 0; // another panel of this user runs; it is not told

    writeLogTo(panelLogFile(logFolderFor(folder)));
    SupervisorOptions options;
    options.appFolder = folder;
    BotSupervisor supervisor(options);
    MainWindow window(supervisor, {QCoreApplication::applicationFilePath(), folder});
    installMessageBoxDialogs(&window);
    // The program ends once the bot's tree has: asked to end, given its grace, then killed.
    // Nothing of that blocks, so the panel answers meanwhile; the timer is the last resort of a
    // program that must end whatever happens.
    QObject::connect(&window, &MainWindow::programEnded, &supervisor, [&supervisor, &options] {
        supervisor.shutDown();
        QTimer::singleShot(options.stopGrace + std::chrono::seconds(2), [] {
            QCoreApplication::exit(0);
        });
    });
    QObject::connect(&supervisor, &BotSupervisor::shutDownComplete, &app,
                     [] { QCoreApplication::exit(0); });
    watchCloseSignals([&window] { window.unload(); });
    // The desktop session ending quits the application at once: the bot's tree is killed now,
    // since no event loop is left to wait on its end.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &supervisor,
                     &BotSupervisor::stopOnClose);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, &MainWindow::unload);

    window.load();
    supervisor.startIfConfigured();
    // Without a notification area the hidden window could not be reached: show it instead.
    if (!window.trayAvailable())
        window.show();
    return QApplication::exec();
}

} // namespace quillon
