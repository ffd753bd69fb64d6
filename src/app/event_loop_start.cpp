#include "app/event_loop_start.h"

#include "platform/session_bus.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <optional>

namespace quillon {
namespace {

// What the first loop returns when the bus has settled; an exit asked of the application
// returns its own code, which is never this one.
constexpr int BusSettled = 0x5e771ed;

} // namespace

int execOnceBusSettled(SessionBus& bus, std::function<void()> first)
{
    std::optional<int> exitAsked;
    if (!bus.isSettled()) {
        QEventLoop loop;
        QObject::connect(&bus, &SessionBus::settled, &loop, [&loop] { loop.exit(BusSettled); });
        const int code = loop.exec();
        if (code != BusSettled) {
            exitAsked = code;
            // The application's exit ends every loop started from now until exec() runs:
            // the bus's last moments are waited for event by event.
            while (!bus.isSettled())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    if (exitAsked) {
        const int code = *exitAsked;
        QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); });
    } else {
        QTimer::singleShot(0, qApp, std::move(first));
    }
    return QApplication::exec();
}

} // namespace quillon
