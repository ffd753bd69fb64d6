// Leftovers of an earlier panel for this folder on Windows, and their end. The job object ends
// the bot's tree with the panel that held it, so what an earlier panel leaves is found by what
// the system says of each process: this user's process whose image is the folder's bot, and a
// browser that such a bot started or that runs from the folder.
#include "platform/leftovers.h"

#include "platform/process_list_win.h"
#include "platform/process_user_win.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

namespace quillon {
namespace {

constexpr auto SweepPollInterval = std::chrono::milliseconds(20);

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

Leftovers findLeftovers(const QString& botProgram, const QString& browserImageName,
                            const QString& appFolder)
{
    const std::vector<BYTE> me = processUser(GetCurrentProcess());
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
        if (!process || processUser(process.get()) != me)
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
    return {found, {}, {}};
}

struct LeftoverSweep::State
{
    std::vector<Handle> processes;
    QDeadlineTimer limit;
    QTimer poll;
};

LeftoverSweep::LeftoverSweep(Leftovers leftovers, std::chrono::milliseconds limit,
                             QObject* parent)
    : QObject(parent), state_(std::make_unique<State>())
{
    state_->limit = QDeadlineTimer(limit);
    for (const qint64 pid : std::as_const(leftovers.processes)) {
        Handle process(
            OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
        if (!process)
            continue; // gone already
        TerminateProcess(process.get(), ForcedExitCode);
        state_->processes.push_back(std::move(process));
    }
    state_->poll.setInterval(SweepPollInterval);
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

} // namespace quillon
