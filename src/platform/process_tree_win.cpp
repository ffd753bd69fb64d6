// The bot's process tree on Windows: the job object that the spawn put the bot in
// (bot_spawn_win.cpp) holds the whole tree, the bot and every process it starts, and ends it with
// one call. A windowless bot has nothing to ask, so a stop ends the job at once; the grace is for
// systems that can ask.
#include "platform/process_tree.h"

#include "platform/process_list_win.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <QWinEventNotifier>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace quillon {
namespace {

constexpr auto PollInterval = std::chrono::milliseconds(20);
// TerminateJobObject ends every member at once; one the system holds is given up after this.
constexpr auto EndWaitLimit = std::chrono::seconds(5);

DWORD activeProcesses(HANDLE job)
{
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                   sizeof accounting, nullptr))
        return 0;
    return accounting.ActiveProcesses;
}

} // namespace

struct ProcessTree::State
{
    enum class Phase { Idle, Running, Ending };

    State(QObject* owner, Ended onEnded) : context(owner), ended(std::move(onEnded))
    {
        poll.setInterval(PollInterval);
        QObject::connect(&poll, &QTimer::timeout, owner, [this] { onPoll(); });
    }

    void endJob();
    void onBotEnded();
    void onPoll();
    void release();

    QObject* context;
    Ended ended;
    Phase phase = Phase::Idle;
    qint64 pid = 0;
    Handle process;
    Handle job;
    std::unique_ptr<QWinEventNotifier> notifier;
    QTimer poll;
    QDeadlineTimer giveUpAt;
    bool stopRequested = false;
    ProcessExit how;
};

void ProcessTree::State::endJob()
{
    if (notifier)
        notifier->setEnabled(false);
    TerminateJobObject(job.get(), ForcedExitCode);
    phase = Phase::Ending;
    giveUpAt = QDeadlineTimer(EndWaitLimit);
    poll.start();
}

void ProcessTree::State::onBotEnded()
{
    DWORD code = 0;
    // The handle is signalled, so the process has ended and the code is its last word, even one
    // that reads like STILL_ACTIVE.
    how = GetExitCodeProcess(process.get(), &code)
              ? ProcessExit{ProcessExit::Kind::Code, static_cast<int>(code)}
              : ProcessExit{};
    // What the bot started (its browser) goes with it.
    endJob();
}

void ProcessTree::State::onPoll()
{
    if (activeProcesses(job.get()) > 0 && !giveUpAt.hasExpired())
        return;
    const bool wasStopped = stopRequested;
    const ProcessExit end = how;
    release();
    // Last: a receiver may launch again from its slot.
    ended(wasStopped, end);
}

void ProcessTree::State::release()
{
    poll.stop();
    notifier.reset();
    process.reset();
    job.reset(); // the last handle: anything left in the job ends with it
    phase = Phase::Idle;
    pid = 0;
}

ProcessTree::ProcessTree(QObject* context, Ended ended)
    : state_(std::make_unique<State>(context, std::move(ended)))
{
}

ProcessTree::~ProcessTree() = default;

QByteArray ProcessTree::prepareLaunch(const QString& /*appFolder*/)
{
    return {}; // the job that the spawn makes knows the tree's members
}

void ProcessTree::enclose(qint64 /*pid*/, std::function<void()> letGo)
{
    letGo(); // the job already holds everything the bot starts
}

void ProcessTree::watch(Spawned spawned)
{
    State& t = *state_;
    t.pid = spawned.pid;
    t.process = std::move(spawned.process);
    t.job = std::move(spawned.job);
    t.how = {};
    t.stopRequested = false;
    t.phase = State::Phase::Running;
    // The process handle is signalled once, when the bot ends: no work while it runs.
    t.notifier = std::make_unique<QWinEventNotifier>(t.process.get());
    QObject::connect(t.notifier.get(), &QWinEventNotifier::activated, t.context,
                     [&t] { t.onBotEnded(); });
}

bool ProcessTree::isRunning() const
{
    return state_->phase != State::Phase::Idle;
}

qint64 ProcessTree::pid() const
{
    return state_->pid;
}

bool ProcessTree::hasLiveMemberNamed(const QString& imageName)
{
    State& t = *state_;
    if (t.phase != State::Phase::Running)
        return false;
    // The job's members by number (a bot with more than this many processes is no bot the
    // panel knows), then their names from the system's process list.
    constexpr DWORD MostMembers = 256;
    // The two counts take the room of one number in front of the list.
    static_assert(offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList) == sizeof(ULONG_PTR));
    std::vector<ULONG_PTR> buffer(1 + MostMembers);
    auto* members = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    members->NumberOfAssignedProcesses = MostMembers;
    if (!QueryInformationJobObject(t.job.get(), JobObjectBasicProcessIdList, members,
                                   static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR)),
                                   nullptr) &&
        GetLastError() != ERROR_MORE_DATA)
        return false;
    const ULONG_PTR* ids = buffer.data() + 1;
    const DWORD count = std::min<DWORD>(members->NumberOfProcessIdsInList, MostMembers);
    const std::wstring wanted = imageName.toStdWString();
    for (const Snapshot& process : processes()) {
        if (sameName(process.name, wanted) &&
            std::find(ids, ids + count, ULONG_PTR{process.pid}) != ids + count)
            return true;
    }
    return false;
}

void ProcessTree::stop(std::chrono::milliseconds /*grace*/)
{
    // Nothing to ask a windowless bot: the job ends at once.
    State& t = *state_;
    switch (t.phase) {
    case State::Phase::Idle:
        return;
    case State::Phase::Ending:
        t.stopRequested = true; // already ending; it ends as a stop
        return;
    case State::Phase::Running:
        break;
    }
    t.stopRequested = true;
    t.endJob();
}

void ProcessTree::kill()
{
    State& t = *state_;
    if (t.phase == State::Phase::Idle)
        return;
    TerminateJobObject(t.job.get(), ForcedExitCode);
    t.release();
}

} // namespace quillon
