#include "system.h"

#include <winsock2.h>

#include <windows.h>

namespace quillon::botsim {
namespace {

HANDLE stopRequested = nullptr;
const char* stopReason = "";

BOOL WINAPI onConsoleControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
        stopReason = "Ctrl-C";
        break;
    case CTRL_BREAK_EVENT:
        stopReason = "Ctrl-Break";
        break;
    default:
        stopReason = "the console closing";
        break;
    }
    SetEvent(stopRequested);
    // For a close, logoff or shutdown Windows ends the process when this returns: stay until the
    // main loop has stopped and main returns, which ends this thread with the process.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

} // namespace

ProcessId currentProcessId()
{
    return GetCurrentProcessId();
}

void watchStopRequests()
{
    stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

std::optional<std::string> waitForStopRequest(std::chrono::milliseconds step)
{
    if (WaitForSingleObject(stopRequested, static_cast<DWORD>(step.count())) == WAIT_OBJECT_0)
        return stopReason;
    return std::nullopt;
}

bool takeAnswerAgainRequest()
{
    return false;
}

void prepareListeningSocket(std::uintptr_t socket)
{
    // On Windows SO_REUSEADDR would let a second bot take the port over; exclusive use makes a
    // second bot fail to bind, as on POSIX. The socket is not inherited by the browser child.
    const SOCKET handle = static_cast<SOCKET>(socket);
    const BOOL yes = TRUE;
    setsockopt(handle, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
    SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
}

} // namespace quillon::botsim
