/*
 * Runs the browser on Linux as a second process of the bot's own executable. The parent starts it
 * with fork and exec, polls for its end and sends it SIGTERM; runBrowser is the child's side and
 * watches for the parent's end. An ended child stays a zombie until browserHasEnded collects it.
 */
#include "browser.h"

#include "event_log.h"
#include "bot/contract.h"

#include <chrono>
#include <csignal>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quillon::botsim {
namespace {

constexpr auto LingerAfterParent = std::chrono::seconds(10);
constexpr auto PollInterval = std::chrono::milliseconds(250);

} // namespace

ProcessId startBrowser()
{
    // Everything exec needs is prepared before the fork.
    std::string name = contract::BrowserImageName;
    std::string argument = BrowserArgument;
    // Taken before the fork: in the child, getpid would give the child's own pid.
    std::string parent = std::to_string(getpid());
    char* const arguments[] = {name.data(), argument.data(), parent.data(), nullptr};

    const pid_t child = fork();
    if (child == 0) {
        execv("/proc/self/exe", arguments);
        // Reached only when execv fails. _exit skips the exit handlers and stdio flushing that the
        // child copied from its parent.
        _exit(127);
    }
    if (child < 0) {
        logEvent("cannot start the browser");
        return -1;
    }
    logEvent("browser started (pid " + std::to_string(child) + ")");
    return child;
}

bool browserHasEnded(ProcessId browser)
{
    int status = 0;
    // WNOHANG returns 0 while the child runs and its pid once, when it is collected. A later call
    // gets -1, which also counts as ended but logs nothing.
    const pid_t result = waitpid(static_cast<pid_t>(browser), &status, WNOHANG);
    if (result == 0)
        return false;
    if (result == browser)
        logEvent("browser (pid " + std::to_string(browser) + ") has ended");
    return true;
}

void closeBrowser(ProcessId browser)
{
    // The test for a positive pid matters: kill would take 0 as the whole process group and -1 as
    // every process it may signal.
    if (browser > 0 && kill(static_cast<pid_t>(browser), SIGTERM) == 0)
        logEvent("closing the browser");
}

int runBrowser(ProcessId parent)
{
    // The name pkill -x matches; argv[0] already reads "chromium" for ps.
    prctl(PR_SET_NAME, contract::BrowserImageName, 0, 0, 0);
    using Clock = std::chrono::steady_clock;
    Clock::time_point parentGoneAt{};
    bool parentGone = false;
    for (;;) {
        std::this_thread::sleep_for(PollInterval);
        // An orphan gets a new parent, so getppid stops matching, even if the parent died before
        // the first poll.
        if (!parentGone && getppid() != parent) {
            parentGone = true;
            parentGoneAt = Clock::now();
        }
        if (parentGone && Clock::now() - parentGoneAt >= LingerAfterParent)
            return 0;
    }
}

} // namespace quillon::botsim
