// The bot's process tree on Windows: the bot runs in a job object of its own, so the whole tree
// (the bot and every process it starts) ends with one call, and with the panel's last handle
// when the panel itself is killed (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE). A windowless bot has
// nothing to ask, so a stop ends the job at once; the grace is for systems that can ask.
#include "platform/bot_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QWinEventNotifier>

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace quillon {
namespace {

constexpr auto PollInterval = std::chrono::milliseconds(20);
// TerminateJobObject ends every member at once; one the system holds is given up after this.
constexpr auto EndWaitLimit = std::chrono::seconds(5);
// The exit code of everything a stop or a kill ends, as taskkill /f gives.
constexpr UINT ForcedExitCode = 1;

struct HandleCloser
{
    void operator()(HANDLE handle) const
    {
        if (handle && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The system's own words for an error code, as Windows would show them to the user.
QString systemMessage(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message =
        length > 0 ? QString::fromWCharArray(text, static_cast<int>(length)).trimmed() : QString();
    LocalFree(text);
    if (message.isEmpty())
        message = QStringLiteral("Unknown error.");
    return message + QStringLiteral(" (error %1)").arg(code);
}

std::wstring nativePath(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
}

// A handle the bot inherits: the output file (created or emptied; only a disk file will do, so a
// pipe someone put in its place cannot hold the bot up) or the null device for its input.
Handle inheritableFile(const std::wstring& path, bool output, QString* error)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle file(CreateFileW(path.c_str(), output ? GENERIC_WRITE : GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                            output ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        *error = QStringLiteral("Cannot write %1: %2")
                     .arg(QString::fromStdWString(path), systemMessage(GetLastError()));
        return {};
    }
    if (output && GetFileType(file.get()) != FILE_TYPE_DISK) {
        *error = QStringLiteral("Cannot write %1: it is not a regular file.")
                     .arg(QString::fromStdWString(path));
        return {};
    }
    return file;
}

// The security identifier of the user a process runs as, or nothing when it cannot be read
// (a process of another user whose token we may not open reads as nothing too).
std::vector<BYTE> tokenUser(HANDLE process)
{
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &rawToken))
        return {};
    const Handle token(rawToken);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const BYTE* first = static_cast<const BYTE*>(sid);
    return {first, first + GetLengthSid(sid)};
}

DWORD activeProcesses(HANDLE job)
{
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                   sizeof accounting, nullptr))
        return 0;
    return accounting.ActiveProcesses;
}

} // namespace

void adoptOrphanedDescendants() {}

void reapAdoptedChildren() {}

struct BotProcess::Tree
{
    enum class Phase { Idle, Running, Ending };

    explicit Tree(BotProcess* self) : owner(self)
    {
        poll.setInterval(PollInterval);
        QObject::connect(&poll, &QTimer::timeout, self, [this] { onPoll(); });
    }

    void endJob();
    void onBotEnded();
    void onPoll();
    void release();

    BotProcess* owner;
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

void BotProcess::Tree::endJob()
{
    if (notifier)
        notifier->setEnabled(false);
    TerminateJobObject(job.get(), ForcedExitCode);
    phase = Phase::Ending;
    giveUpAt = QDeadlineTimer(EndWaitLimit);
    poll.start();
}

void BotProcess::Tree::onBotEnded()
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

void BotProcess::Tree::onPoll()
{
    if (activeProcesses(job.get()) > 0 && !giveUpAt.hasExpired())
        return;
    const bool wasStopped = stopRequested;
    const ProcessExit ended = how;
    release();
    // Last: a receiver may launch again from its slot.
    if (wasStopped)
        emit owner->stopped();
    else
        emit owner->exited(ended);
}

void BotProcess::Tree::release()
{
    poll.stop();
    notifier.reset();
    process.reset();
    job.reset(); // the last handle: anything left in the job ends with it
    phase = Phase::Idle;
    pid = 0;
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
    if (QFileInfo(program).isDir())
        return {false, 0, QStringLiteral("It is a folder, not a program.")};

    QString error;
    const Handle output = inheritableFile(nativePath(outputFile), true, &error);
    if (!output)
        return {false, 0, error};
    const Handle input = inheritableFile(L"NUL", false, &error);
    if (!input)
        return {false, 0, error};

    // Only these two handles go to the bot, whatever else of the panel's is inheritable.
    HANDLE inherited[] = {output.get(), input.get()};
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<BYTE> listMemory(listSize);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &listSize))
        return {false, 0, systemMessage(GetLastError())};
    const auto deleteList =
        std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, decltype(&DeleteProcThreadAttributeList)>(
            attributes, &DeleteProcThreadAttributeList);
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr))
        return {false, 0, systemMessage(GetLastError())};

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = output.get();
    startup.lpAttributeList = attributes;

    // The program is named whole: no search along PATH, no guessing where a path with blanks
    // ends. The command line holds the program's own name alone, quoted so that the child's
    // runtime sees no arguments in the blanks of the path (a path cannot hold a quote).
    const std::wstring application = nativePath(program);
    std::wstring commandLine = L"\"" + application + L"\"";
    const std::wstring folder = QDir::toNativeSeparators(workingDirectory).toStdWString();
    PROCESS_INFORMATION created{};
    // Suspended until it is in the job: it cannot start anything that escapes the job first.
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                            EXTENDED_STARTUPINFO_PRESENT,
                        nullptr, folder.c_str(), &startup.StartupInfo, &created))
        return {false, 0, systemMessage(GetLastError())};
    Handle process(created.hProcess);
    const Handle thread(created.hThread);

    Handle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job ||
        !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits) ||
        !AssignProcessToJobObject(job.get(), process.get())) {
        const DWORD code = GetLastError();
        TerminateProcess(process.get(), ForcedExitCode);
        return {false, 0, systemMessage(code)};
    }
    ResumeThread(thread.get());

    Tree& t = *tree_;
    t.pid = static_cast<qint64>(created.dwProcessId);
    t.process = std::move(process);
    t.job = std::move(job);
    t.how = {};
    t.stopRequested = false;
    t.phase = Tree::Phase::Running;
    // The process handle is signalled once, when the bot ends: no work while it runs.
    t.notifier = std::make_unique<QWinEventNotifier>(t.process.get());
    connect(t.notifier.get(), &QWinEventNotifier::activated, this, [this] { tree_->onBotEnded(); });
    return {true, t.pid, {}};
}

bool BotProcess::isRunning() const
{
    return tree_->phase != Tree::Phase::Idle;
}

qint64 BotProcess::pid() const
{
    return tree_->pid;
}

void BotProcess::stop(std::chrono::milliseconds grace)
{
    Q_UNUSED(grace); // nothing to ask a windowless bot: the job ends at once
    Tree& t = *tree_;
    switch (t.phase) {
    case Tree::Phase::Idle:
        QTimer::singleShot(0, this, [this] { emit stopped(); });
        return;
    case Tree::Phase::Ending:
        t.stopRequested = true; // already ending; it ends as a stop
        return;
    case Tree::Phase::Running:
        break;
    }
    t.stopRequested = true;
    t.endJob();
}

void BotProcess::kill()
{
    Tree& t = *tree_;
    if (t.phase == Tree::Phase::Idle)
        return;
    TerminateJobObject(t.job.get(), ForcedExitCode);
    t.release();
}

// ---- Leftovers of an earlier panel ----

namespace {

bool sameName(const std::wstring& a, const std::wstring& b)
{
    // Names compare as the file system compares them: ordinal, ignoring case.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring imagePath(HANDLE process)
{
    wchar_t path[MAX_PATH * 4];
    DWORD size = MAX_PATH * 4;
    if (!QueryFullProcessImageNameW(process, 0, path, &size))
        return {};
    return std::wstring(path, size);
}

bool liesIn(const std::wstring& path, const std::wstring& folder)
{
    std::wstring prefix = folder;
    if (prefix.empty())
        return false;
    if (prefix.back() != L'\\')
        prefix += L'\\';
    return path.size() > prefix.size() && sameName(path.substr(0, prefix.size()), prefix);
}

struct Snapshot
{
    DWORD pid;
    DWORD parent;
    std::wstring name;
};

std::vector<Snapshot> processes()
{
    std::vector<Snapshot> list;
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE)
        return list;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry))
        list.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
    return list;
}

// The caller and its descendants by the parent numbers the system recorded at their start.
std::vector<DWORD> ownTree(const std::vector<Snapshot>& list)
{
    std::vector<DWORD> tree{GetCurrentProcessId()};
    for (size_t i = 0; i < tree.size(); ++i) {
        for (const Snapshot& item : list) {
            if (item.parent == tree[i] && item.pid != tree[i] &&
                std::find(tree.begin(), tree.end(), item.pid) == tree.end())
                tree.push_back(item.pid);
        }
    }
    return tree;
}

} // namespace

QList<qint64> findLeftovers(const QString& botProgram, const QString& browserImageName,
                            const QString& appFolder)
{
    const std::vector<BYTE> me = tokenUser(GetCurrentProcess());
    if (me.empty())
        return {}; // without knowing who we are, nothing can be known to be ours
    const std::wstring bot = nativePath(botProgram);
    const std::wstring botName = QFileInfo(botProgram).fileName().toStdWString();
    const std::wstring browserName = browserImageName.toStdWString();
    const std::wstring folder = nativePath(appFolder);
    const std::vector<Snapshot> list = processes();
    const std::vector<DWORD> own = ownTree(list);

    // This user's process, not ours, whose image is `wanted` (when given); its image path.
    const auto candidate = [&](const Snapshot& item, const std::wstring& wanted) -> std::wstring {
        if (std::find(own.begin(), own.end(), item.pid) != own.end())
            return {};
        const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, item.pid));
        if (!process || tokenUser(process.get()) != me)
            return {};
        const std::wstring path = imagePath(process.get());
        return wanted.empty() || sameName(path, wanted) ? path : std::wstring();
    };

    std::vector<DWORD> bots;
    for (const Snapshot& item : list) {
        if (sameName(item.name, botName) && !candidate(item, bot).empty())
            bots.push_back(item.pid);
    }
    QList<qint64> found(bots.begin(), bots.end());
    for (const Snapshot& item : list) {
        if (!sameName(item.name, browserName))
            continue;
        const std::wstring path = candidate(item, {});
        if (path.empty())
            continue;
        const bool child = std::find(bots.begin(), bots.end(), item.parent) != bots.end();
        if (child || liesIn(path, folder))
            found << static_cast<qint64>(item.pid);
    }
    std::sort(found.begin(), found.end());
    return found;
}

struct LeftoverSweep::State
{
    std::vector<Handle> processes;
    QDeadlineTimer limit;
    QTimer poll;
};

LeftoverSweep::LeftoverSweep(QList<qint64> pids, std::chrono::milliseconds limit, QObject* parent)
    : QObject(parent), state_(std::make_unique<State>())
{
    state_->limit = QDeadlineTimer(limit);
    for (const qint64 pid : pids) {
        Handle process(
            OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
        if (!process)
            continue; // gone already
        TerminateProcess(process.get(), ForcedExitCode);
        state_->processes.push_back(std::move(process));
    }
    state_->poll.setInterval(PollInterval);
    connect(&state_->poll, &QTimer::timeout, this, [this] {
        auto& waiting = state_->processes;
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                     [](const Handle& process) {
                                         return WaitForSingleObject(process.get(), 0) ==
                                                WAIT_OBJECT_0;
                                     }),
                      waiting.end());
        if (waiting.empty() || state_->limit.hasExpired()) {
            state_->poll.stop();
            emit finished();
        }
    });
    // The first look comes from the event loop too: `finished` is never emitted from here.
    QTimer::singleShot(0, &state_->poll, [this] { state_->poll.start(); });
}

LeftoverSweep::~LeftoverSweep() = default;

bool BotProcess::hasLiveMemberNamed(const QString& imageName)
{
    Tree& t = *tree_;
    if (t.phase != Tree::Phase::Running)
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


} // namespace quillon

