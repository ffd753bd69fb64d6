// The bot's process tree on Linux: its members as tree_members_linux.h finds them, watched through
// the bot's pidfd, asked with SIGTERM and ended with SIGKILL, each reaped as it ends.
#include "platform/process_tree.h"

#include "platform/proc_table.h"
#include "platform/reap_later_linux.h"
#include "platform/tree_marker.h"
#include "platform/tree_members_linux.h"
#include "platform/user_scope_linux.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <optional>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillon {
namespace {

constexpr auto PollInterval = std::chrono::milliseconds(25);
// After SIGKILL a process ends at once, unless the kernel holds it (a hung file system): then
// the tree is given up as stopped rather than never saying so, and its pids are reaped later.
constexpr auto KillWaitLimit = std::chrono::seconds(5);

QByteArray nextTreeMarker(const QString& appFolder)
{
    static int launches = 0;
    return treeMarker(::getpid(), ++launches, appFolder);
}

// Reaps the bot if it has ended; its status, or nothing while it runs.
std::optional<ProcessExit> reapIfEnded(pid_t pid)
{
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) != 0)
        return ProcessExit{}; // not ours to read any more: gone, status unknown
    if (info.si_pid != pid)
        return std::nullopt;
    if (info.si_code == CLD_EXITED)
        return ProcessExit{ProcessExit::Kind::Code, info.si_status};
    if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)
        return ProcessExit{ProcessExit::Kind::Signal, info.si_status};
    return ProcessExit{};
}

} // namespace

struct ProcessTree::State
{
    enum class Phase { Idle, Running, Stopping, EndingAfterExit };

    State(QObject* owner, Ended onEnded) : context(owner), ended(std::move(onEnded))
    {
        poll.setInterval(PollInterval);
        QObject::connect(&poll, &QTimer::timeout, owner, [this] { onPoll(); });
    }

    using Scan = TreeMembers::Scan;
    Scan scanMembers() { return membership.scan(!botReaped); }
    QSet<qint64> livingMembers() { return scanMembers().living; }
    void signalMembers(const QSet<qint64>& members, int signal);
    void reapBotIfEnded();
    void onBotEnded();
    void onPoll();
    void finish();
    void release();

    QObject* context;
    Ended ended;
    Phase phase = Phase::Idle;
    pid_t bot = 0;
    int pidfd = -1;
    bool botReaped = true;
    ProcessExit how;
    QByteArray marker;
    TreeMembers membership;
    QSet<qint64> asked; // members already sent SIGTERM
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer poll;
    QDeadlineTimer graceEnds;
    QDeadlineTimer giveUpAt;
    bool killing = false;
    bool stopRequested = false;
    QString appFolder;
    // The launch's scope under the systemd user manager, where there is one: signalled along
    // with the members, it reaches what the tree lost (a daemon that cleared its environment).
    UserScope scope;
};

void ProcessTree::State::signalMembers(const QSet<qint64>& members, int signal)
{
    for (const qint64 pid : members) {
        // The bot through its pidfd: its number can never have passed to another process.
        if (pid == bot && pidfd >= 0)
            ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
        else
            ::kill(static_cast<pid_t>(pid), signal);
    }
}

void ProcessTree::State::reapBotIfEnded()
{
    if (botReaped)
        return;
    if (const std::optional<ProcessExit> end = reapIfEnded(bot)) {
        botReaped = true;
        how = *end;
    }
}

void ProcessTree::State::onBotEnded()
{
    reapBotIfEnded();
    if (!botReaped)
        return;
    if (notifier)
        notifier->setEnabled(false);
    // What the bot started (its browser) goes with it, at once: there is no one left to ask.
    phase = Phase::EndingAfterExit;
    killing = true;
    giveUpAt = QDeadlineTimer(KillWaitLimit);
    signalMembers(livingMembers(), SIGKILL);
    scope.signal(SIGKILL);
    poll.start();
}

void ProcessTree::State::onPoll()
{
    if (phase == Phase::Running) { // watching without a pidfd
        onBotEnded();
        return;
    }
    reapBotIfEnded();
    const Scan scan = scanMembers();
    const QSet<qint64>& living = scan.living;
    // The tree can be gone while its scope still holds a daemon that left it: the end waits
    // for the scope too, and kills it after the grace like any member.
    if (scan.empty() && botReaped && !scope.mayHoldProcesses(context)) {
        finish();
        return;
    }
    if (!killing && graceEnds.hasExpired()) {
        killing = true;
        giveUpAt = QDeadlineTimer(KillWaitLimit);
        scope.signal(SIGKILL);
    }
    if (!killing) {
        // A member started during the grace is asked too.
        signalMembers(living - asked, SIGTERM);
        asked.unite(living);
        return;
    }
    signalMembers(living, SIGKILL); // again each round: newcomers too
    if (giveUpAt.hasExpired()) {
        for (const qint64 pid : living + scan.ended)
            reapWhenEnded(pid);
        if (!botReaped)
            reapWhenEnded(bot);
        finish();
    }
}

void ProcessTree::State::release()
{
    poll.stop();
    notifier.reset();
    if (pidfd >= 0)
        ::close(pidfd);
    pidfd = -1;
    phase = Phase::Idle;
    membership.forget();
    asked.clear();
    scope.forget();
}

void ProcessTree::State::finish()
{
    const bool wasStopped = stopRequested;
    const ProcessExit end = how;
    release();
    // Last: a receiver may launch again from its slot.
    ended(wasStopped, end);
}

ProcessTree::ProcessTree(QObject* context, Ended ended)
    : state_(std::make_unique<State>(context, std::move(ended)))
{
}

ProcessTree::~ProcessTree() = default;

QByteArray ProcessTree::prepareLaunch(const QString& appFolder)
{
    // Without it the bot's orphans would go to init, out of reach: made sure of here too, for a
    // program (or a test) that did not call it at its start.
    adoptOrphanedDescendants();
    state_->marker = nextTreeMarker(appFolder);
    state_->appFolder = appFolder;
    return state_->marker;
}

void ProcessTree::enclose(qint64 pid, std::function<void()> letGo)
{
    state_->scope.enter(pid, state_->appFolder, std::move(letGo));
}

void ProcessTree::watch(Spawned spawned)
{
    State& t = *state_;
    t.bot = static_cast<pid_t>(spawned.pid);
    t.membership.follow(spawned.pid, t.marker);
    t.botReaped = false;
    t.how = {};
    t.killing = false;
    t.stopRequested = false;
    t.phase = State::Phase::Running;
    // The pidfd turns readable once, when the bot ends: no work at all while it runs.
    t.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, t.bot, 0));
    if (t.pidfd >= 0) {
        t.notifier = std::make_unique<QSocketNotifier>(t.pidfd, QSocketNotifier::Read);
        QObject::connect(t.notifier.get(), &QSocketNotifier::activated, t.context,
                         [&t] { t.onBotEnded(); });
    } else {
        t.poll.start(); // a kernel without pidfds: look now and then
    }
}

bool ProcessTree::isRunning() const
{
    return state_->phase != State::Phase::Idle;
}

qint64 ProcessTree::pid() const
{
    return isRunning() ? state_->bot : 0;
}

bool ProcessTree::hasLiveMemberNamed(const QString& imageName)
{
    if (state_->phase != State::Phase::Running)
        return false;
    // The kernel keeps the first 15 bytes of a program's name.
    const QByteArray name = imageName.toLocal8Bit().left(15);
    for (const qint64 pid : state_->livingMembers()) {
        const std::optional<proc::Entry> entry = proc::readEntry(pid);
        if (entry && !entry->ended() && entry->name == name)
            return true;
    }
    return false;
}

void ProcessTree::stop(std::chrono::milliseconds grace)
{
    State& t = *state_;
    switch (t.phase) {
    case State::Phase::Idle:
    case State::Phase::Stopping:
        return;
    case State::Phase::EndingAfterExit:
        t.stopRequested = true; // already killing what is left; it ends as a stop
        return;
    case State::Phase::Running:
        break;
    }
    if (t.notifier)
        t.notifier->setEnabled(false);
    t.phase = State::Phase::Stopping;
    t.stopRequested = true;
    t.killing = false;
    t.graceEnds = QDeadlineTimer(grace);
    t.asked = t.livingMembers();
    t.signalMembers(t.asked, SIGTERM);
    t.scope.signal(SIGTERM);
    t.poll.start();
}

void ProcessTree::kill()
{
    State& t = *state_;
    if (t.phase == State::Phase::Idle)
        return;
    const State::Scan scan = t.scanMembers();
    t.signalMembers(scan.living, SIGKILL);
    t.scope.killNow();
    // Nothing waits here; the zombies are reaped from the event loop as they come.
    for (const qint64 pid : scan.living + scan.ended) {
        if (pid != t.bot)
            reapWhenEnded(pid);
    }
    if (!t.botReaped)
        reapWhenEnded(t.bot);
    t.release();
}

} // namespace quillon
