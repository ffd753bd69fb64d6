#include "platform/close_signals.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quillon {
namespace {

// The console's control events arrive on a thread the system starts for them; the close itself
// runs on the UI thread, once.
struct CloseRequest
{
    std::function<void()> onClose;
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool asked = false;
    bool done = false;
};

CloseRequest* request = nullptr;

BOOL WINAPI onConsoleControl(DWORD event)
{
    bool firstAsk = false;
    {
        const std::lock_guard lock(request->mutex);
        firstAsk = !request->asked;
        request->asked = true;
    }
    if (firstAsk) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                request->onClose();
                const std::lock_guard lock(request->mutex);
                request->done = true;
                request->doneChanged.notify_all();
            },
            Qt::QueuedConnection);
    }
    // Ctrl-C and Ctrl-Break leave the process running: the close ends it in its own time. On
    // the console closing, the user logging off or the system shutting down, Windows ends the
    // process as soon as this handler returns (or after a few seconds), so wait here until the
    // close has stopped the bot. The bound only matters where no one ends the process for us
    // and the UI thread never gets to the close (its event loop already over).
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        std::unique_lock lock(request->mutex);
        request->doneChanged.wait_for(lock, std::chrono::seconds(30), [] { return request->done; });
    }
    return TRUE;
}

} // namespace

void watchCloseSignals(std::function<void()> onClose)
{
    if (request)
        return;
    request = new CloseRequest; // lives as long as the process: the handler may run at its end
    request->onClose = std::move(onClose);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

} // namespace quillon
