#include "app/application.h"

#include "gui/pictures/pictures.h"
#include "shell/Form1.h"
#include "platform/close_signals.h"
#include "app/single_instance.h"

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

    Form1 form;
    QObject::connect(&form, &Form1::programEnded, &app, [] { QCoreApplication::exit(0); });
    watchCloseSignals([&form] { form.Unload(); });
    // The desktop session ending quits the application: the bot must not outlive it.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &form, &Form1::Unload);

    form.Form_Load();
    // Without a notification area the hidden window could not be reached: show it instead.
    if (!form.TrayAvailable())
        form.show();
    return QApplication::exec();
}

} // namespace quillon
