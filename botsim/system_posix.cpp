#include "system.h"

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillon::botsim {
namespace {

sigset_t watchedSignals; // the stop signals and SIGUSR1, which asks the service to answer again
bool answerAgainAsked = false; // main thread only

} // namespace

ProcessId currentProcessId()
{
    return getpid();
}

void watchStopRequests()
{
    std::signal(SIGPIPE, SIG_IGN); // a client that hangs up is the HTTP service's business
    sigemptyset(&watchedSignals);
    sigaddset(&watchedSignals, SIGTERM);
    sigaddset(&watchedSignals, SIGINT);
    sigaddset(&watchedSignals, SIGUSR1);
    // Blocked here and, by inheritance, in every thread started later; the main loop takes them
    // with sigtimedwait.
    pthread_sigmask(SIG_BLOCK, &watchedSignals, nullptr);
}

std::optional<std::string> waitForStopRequest(std::chrono::milliseconds step)
{
    const timespec wait{static_cast<time_t>(step.count() / 1000),
                        static_cast<long>(step.count() % 1000) * 1'000'000};
    switch (sigtimedwait(&watchedSignals, nullptr, &wait)) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGUSR1:
        answerAgainAsked = true;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

bool takeAnswerAgainRequest()
{
    const bool asked = answerAgainAsked;
    answerAgainAsked = false;
    return asked;
}

void prepareListeningSocket(std::uintptr_t socket)
{
    // httplib's own choice, SO_REUSEPORT, would let a second bot share the port silently. Only
    // SO_REUSEADDR: a restart is not blocked by old connections, a running bot still is. The
    // socket is closed on exec, so the browser child never holds the port after the bot is gone.
    const int descriptor = static_cast<int>(socket);
    const int yes = 1;
    setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    fcntl(descriptor, F_SETFD, FD_CLOEXEC);
}

} // namespace quillon::botsim
