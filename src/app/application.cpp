#include "app/application.h"

#include "app/single_instance.h"
#include "core/bot_supervisor.h"
#include "gui/main_window.h"
#include "gui/message_box_dialog.h"
#include "gui/pictures/pictures.h"
#include "platform/close_signals.h"

#include <QApplication>

namespace quillon {

int runApplication(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillon-control"));
    QApplication::setWindowIcon(windowIconPicture());
    // The panel lives on in the notification area when its window is closed or a box goes.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance;
    if (!instance.tryAcquire())
        return 0; // another panel of this user runs; it is not told

    installMessageBoxDialogs();
    BotSupervisor supervisor;
    MainWindow window(supervisor);
    QObject::connect(&window, &MainWindow::programEnded, &app, [] { QCoreApplication::exit(0); });
    watchCloseSignals([&window] { window.unload(); });
    // The desktop session ending quits the application: the bot must not outlive it.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, &MainWindow::unload);

    window.load();
    supervisor.startIfConfigured();
    // Without a notification area the hidden window could not be reached: show it instead.
    if (!window.trayAvailable())
        window.show();
    return QApplication::exec();
}

} // namespace quillon
