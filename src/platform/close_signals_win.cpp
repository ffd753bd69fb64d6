#include "platform/close_signals.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quillon {
namespace {

// A close asked for from outside runs once, on the UI thread; whoever asked may wait for it.
struct CloseRequest
{
    std::function<void()> onClose;
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool asked = false;
    bool done = false;
};

CloseRequest* request = nullptr;

void runCloseOnce()
{
    {
        const std::lock_guard lock(request->mutex);
        if (request->asked)
            return;
        request->asked = true;
    }
    request->onClose();
    const std::lock_guard lock(request->mutex);
    request->done = true;
    request->doneChanged.notify_all();
}

// Console control events arrive on a thread the system starts for them.
BOOL WINAPI onConsoleControl(DWORD event)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), runCloseOnce, Qt::QueuedConnection);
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

// The session's end is told to every top-level window, hidden ones too, but not to Qt's
// message-only windows, and a panel living in the notification area may have no other window
// yet. This hidden window of our own hears it on the UI thread; the close runs before the
// answer, because Windows may end the process as soon as WM_ENDSESSION is answered.
LRESULT CALLBACK sessionWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_QUERYENDSESSION:
        return TRUE; // nothing to save: the bot is stopped only once the end is certain
    case WM_ENDSESSION:
        if (wParam)
            runCloseOnce();
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

void watchSessionEnd()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = sessionWindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QuillonControlSessionWatch";
    RegisterClassW(&windowClass);
    CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                    windowClass.hInstance, nullptr);
}

} // namespace

void watchCloseSignals(std::function<void()> onClose)
{
    if (request)
        return;
    request = new CloseRequest; // lives as long as the process: a handler may run at its end
    request->onClose = std::move(onClose);
    // A desktop program has no console of its own; started from one, it shares that console so
    // that the console's Ctrl-C and closing reach it, as they reach the console's other programs.
    AttachConsole(ATTACH_PARENT_PROCESS);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
    watchSessionEnd();
}

} // namespace quillon
