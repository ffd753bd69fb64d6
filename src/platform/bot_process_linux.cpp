// The bot's process tree on Linux.
//
// Which processes are the tree: the bot (the panel's own child) and every live process of this
// user that descends from it, found through the parent links in /proc. A descendant whose parent
// ends is re-parented to the panel, which is a child subreaper (adoptOrphanedDescendants); such
// a child of the panel belongs to the tree when it carries the launch's marker in its
// environment (QUILLON_BOT_TREE=<panel pid>-<launch number>-<folder tag>, tree_marker.h, set in
// the bot's environment and inherited by everything it starts), or when it was already seen as a
// member earlier in this launch (recorded by pid and start time, for processes that clear their
// environment or cannot be read). Any other child of the panel (a QProcess of its own) is never a
// member: it has neither the marker nor a record.
#include "platform/bot_process.h"

#include "platform/proc_table.h"
#include "platform/reap_later_linux.h"
#include "platform/spawn_linux.h"
#include "platform/tree_marker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillon {
namespace {

constexpr auto PollInterval = std::chrono::milliseconds(25);
// After SIGKILL a process ends at once, unless the kernel holds it (a hung file system): then
// the tree is given up as stopped rather than never saying so, and its pids are reaped later.
constexpr auto KillWaitLimit = std::chrono::seconds(5);
// A zombie the panel holds for longer than this is one too many.
constexpr auto UnwatchedReapInterval = std::chrono::seconds(1);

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

void adoptOrphanedDescendants()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void reapAdoptedChildren()
{
    QCoreApplication* app = QCoreApplication::instance();
    static QPointer<QTimer> timer;
    if (!app || timer)
        return;
    timer = new QTimer(app);
    QObject::connect(timer, &QTimer::timeout, timer, [] { reapUnwatchedChildren(); });
    timer->start(UnwatchedReapInterval);
}

struct BotProcess::Tree
{
    enum class Phase { Idle, Running, Stopping, EndingAfterExit };

    explicit Tree(BotProcess* self) : owner(self)
    {
        poll.setInterval(PollInterval);
        QObject::connect(&poll, &QTimer::timeout, self, [this] { onPoll(); });
    }

    // The members now: the living ones, and those that have ended but were not yet reaped by
    // this scan. Ended members that are the panel's children are reaped on the way (the bot
    // excepted: its status is read apart); their own ended children pass to the panel with
    // that, so a tree is gone only when a scan finds nothing at all.
    struct Scan
    {
        QSet<qint64> living;
        QSet<qint64> ended;
        bool empty() const { return living.isEmpty() && ended.isEmpty(); }
    };
    Scan scanMembers();
    QSet<qint64> livingMembers() { return scanMembers().living; }
    void signalMembers(const QSet<qint64>& members, int signal);
    void reapBotIfEnded();
    void onBotEnded();
    void onPoll();
    void finish();
    void release();

    BotProcess* owner;
    Phase phase = Phase::Idle;
    pid_t bot = 0;
    int pidfd = -1;
    bool botReaped = true;
    ProcessExit how;
    QByteArray marker;
    QHash<qint64, quint64> seen; // members by pid and start time
    QSet<qint64> asked;          // members already sent SIGTERM
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer poll;
    QDeadlineTimer graceEnds;
    QDeadlineTimer giveUpAt;
    bool killing = false;
    bool stopRequested = false;
};

BotProcess::Tree::Scan BotProcess::Tree::scanMembers()
{
    const proc::Table table = proc::readTable();
    const qint64 self = ::getpid();
    QSet<qint64> roots;
    if (!botReaped)
        roots.insert(bot);
    for (const proc::Entry& entry : table) {
        if (entry.pid == bot)
            continue;
        const auto record = seen.constFind(entry.pid);
        const bool recorded = record != seen.cend() && record.value() == entry.startTime;
        if (recorded || (entry.parent == self && proc::hasEnvironmentEntry(entry.pid, marker)))
            roots.insert(entry.pid);
    }
    const uint me = ::getuid();
    Scan scan;
    for (const qint64 pid : proc::withDescendants(table, roots)) {
        const proc::Entry& entry = table[pid];
        if (pid != bot && proc::realUser(pid) != me)
            continue;
        seen.insert(pid, entry.startTime);
        if (!entry.ended())
            scan.living.insert(pid);
        else if (pid != bot)
            scan.ended.insert(pid);
        if (entry.ended() && pid != bot && entry.parent == self)
            ::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG);
    }
    return scan;
}

void BotProcess::Tree::signalMembers(const QSet<qint64>& members, int signal)
{
    for (const qint64 pid : members) {
        // The bot through its pidfd: its number can never have passed to another process.
        if (pid == bot && pidfd >= 0)
            ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
        else
            ::kill(static_cast<pid_t>(pid), signal);
    }
}

void BotProcess::Tree::reapBotIfEnded()
{
    if (botReaped)
        return;
    if (const std::optional<ProcessExit> ended = reapIfEnded(bot)) {
        botReaped = true;
        how = *ended;
    }
}

void BotProcess::Tree::onBotEnded()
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
    poll.start();
}

void BotProcess::Tree::onPoll()
{
    if (phase == Phase::Running) { // watching without a pidfd
        onBotEnded();
        return;
    }
    reapBotIfEnded();
    const Scan scan = scanMembers();
    const QSet<qint64>& living = scan.living;
    if (scan.empty() && botReaped) {
        finish();
        return;
    }
    if (!killing && graceEnds.hasExpired()) {
        killing = true;
        giveUpAt = QDeadlineTimer(KillWaitLimit);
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

void BotProcess::Tree::release()
{
    poll.stop();
    notifier.reset();
    if (pidfd >= 0)
        ::close(pidfd);
    pidfd = -1;
    phase = Phase::Idle;
    seen.clear();
    asked.clear();
}

void BotProcess::Tree::finish()
{
    const bool wasStopped = stopRequested;
    const ProcessExit ended = how;
    release();
    // Last: a receiver may launch again from its slot.
    if (wasStopped)
        emit owner->stopped();
    else
        emit owner->exited(ended);
}

BotProcess::BotProcess(QObject* parent) : QObject(parent), tree_(std::make_unique<Tree>(this)) {}

BotProcess::~BotProcess()
{
    kill();
}

LaunchResult BotProcess::launch(const QString& program, const QString& workingDirectory,
                                const QString& outputFile)
{
    Q_ASSERT_X(!isRunning(), "BotProcess::launch", "a tree still runs");
    if (isRunning())
        return {false, 0, QStringLiteral("The bot is already running.")};
    // Without it the bot's orphans would go to init, out of reach: made sure of here too, for a
    // program (or a test) that did not call it at its start.
    adoptOrphanedDescendants();
    Tree& t = *tree_;
    t.marker = nextTreeMarker(workingDirectory);
    const Spawned spawned = spawnChild({program, workingDirectory, outputFile, t.marker});
    if (spawned.pid == 0)
        return {false, 0, spawned.error};

    t.bot = static_cast<pid_t>(spawned.pid);
    t.botReaped = false;
    t.how = {};
    t.killing = false;
    t.stopRequested = false;
    t.phase = Tree::Phase::Running;
    // The pidfd turns readable once, when the bot ends: no work at all while it runs.
    t.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, t.bot, 0));
    if (t.pidfd >= 0) {
        t.notifier = std::make_unique<QSocketNotifier>(t.pidfd, QSocketNotifier::Read);
        connect(t.notifier.get(), &QSocketNotifier::activated, this,
                [this] { tree_->onBotEnded(); });
    } else {
        t.poll.start(); // a kernel without pidfds: look now and then
    }
    return {true, spawned.pid, {}};
}

bool BotProcess::isRunning() const
{
    return tree_->phase != Tree::Phase::Idle;
}

qint64 BotProcess::pid() const
{
    return isRunning() ? tree_->bot : 0;
}

bool BotProcess::hasLiveMemberNamed(const QString& imageName)
{
    if (tree_->phase != Tree::Phase::Running)
        return false;
    // The kernel keeps the first 15 bytes of a program's name.
    const QByteArray name = imageName.toLocal8Bit().left(15);
    for (const qint64 pid : tree_->livingMembers()) {
        const std::optional<proc::Entry> entry = proc::readEntry(pid);
        if (entry && !entry->ended() && entry->name == name)
            return true;
    }
    return false;
}

void BotProcess::stop(std::chrono::milliseconds grace)
{
    Tree& t = *tree_;
    switch (t.phase) {
    case Tree::Phase::Idle:
        QTimer::singleShot(0, this, [this] { emit stopped(); });
        return;
    case Tree::Phase::Stopping:
        return;
    case Tree::Phase::EndingAfterExit:
        t.stopRequested = true; // already killing what is left; it ends as a stop
        return;
    case Tree::Phase::Running:
        break;
    }
    if (t.notifier)
        t.notifier->setEnabled(false);
    t.phase = Tree::Phase::Stopping;
    t.stopRequested = true;
    t.killing = false;
    t.graceEnds = QDeadlineTimer(grace);
    t.asked = t.livingMembers();
    t.signalMembers(t.asked, SIGTERM);
    t.poll.start();
}

void BotProcess::kill()
{
    Tree& t = *tree_;
    if (t.phase == Tree::Phase::Idle)
        return;
    const Tree::Scan scan = t.scanMembers();
    t.signalMembers(scan.living, SIGKILL);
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

