// Leftovers of an earlier panel for this folder, and their end. Scoped by what a process carries,
// not by its name: the tree of a launch for this folder whose panel is gone, found by the marker
// in its environment (a script bot running as its interpreter, a bot that exec'ed another program,
// the browser it left behind), or by the folder's bot program; and whatever descends from those.
// The user's own browser, wherever it works, and the tree of another folder never match. Where the
// desktop has a systemd user manager, this folder's launch scopes still there are ended as well.
#include "platform/leftovers.h"

#include "platform/proc_table.h"
#include "platform/tree_marker.h"
#include "platform/user_scope_linux.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace quillon {
namespace {

constexpr auto SweepPollInterval = std::chrono::milliseconds(20);

// Resolved, so that links and "." parts do not hide a match; empty when the path is not there.
QString resolved(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

bool descendsFrom(const proc::Table& table, qint64 pid, const QSet<qint64>& ancestors)
{
    // Parent links form a tree rooted at 0; the hop limit only guards against a table read while
    // pids were being reused.
    for (int hops = 0; hops < 4096 && pid > 0; ++hops) {
        const auto entry = table.constFind(pid);
        if (entry == table.cend())
            return false;
        pid = entry->parent;
        if (ancestors.contains(pid))
            return true;
    }
    return false;
}

// Whether the process carries the marker of a launch for this folder whose panel is gone: the
// panel named in it is no longer its ancestor (dead, or its number taken by another process).
bool ofAGonePanel(const proc::Table& table, qint64 pid, const QByteArray& folderTag)
{
    const std::optional<QByteArray> value = proc::environmentValue(pid, TreeMarkerName);
    if (!value)
        return false;
    const std::optional<TreeMarker> marker = parseTreeMarker(*value);
    return marker && marker->folderTag == folderTag &&
           !descendsFrom(table, pid, {marker->panelPid});
}

} // namespace

Leftovers findLeftovers(const QString& botProgram, const QString& /*browserImageName*/,
                            const QString& appFolder)
{
    // The browser is found by what it carries or descends from, as every other member is: its
    // name alone (and the folder it works in) says nothing about whose it is.
    const QString bot = resolved(botProgram);
    const QByteArray folderTag = treeMarkerFolderTag(appFolder);
    const proc::Table table = proc::readTable();
    const QSet<qint64> ownTree = proc::withDescendants(table, {::getpid()});
    const uint me = ::getuid();
    const auto isCandidate = [&](const proc::Entry& entry) {
        return !entry.ended() && !ownTree.contains(entry.pid) && proc::realUser(entry.pid) == me;
    };

    QSet<qint64> roots;
    for (const proc::Entry& entry : table) {
        if (!isCandidate(entry))
            continue;
        if ((!bot.isEmpty() && proc::programPath(entry.pid) == bot) ||
            ofAGonePanel(table, entry.pid, folderTag))
            roots.insert(entry.pid);
    }
    QList<qint64> found;
    for (const qint64 pid : proc::withDescendants(table, roots)) {
        if (isCandidate(table[pid]))
            found << pid;
    }
    std::sort(found.begin(), found.end());
    return {found, {}, appFolder};
}

struct LeftoverSweep::State
{
    QList<qint64> pids;
    QDeadlineTimer limit;
    QTimer poll;
    // Asked to end, then killed halfway through the limit.
    std::unique_ptr<UserScopeSweep> scopes;
};

LeftoverSweep::LeftoverSweep(Leftovers leftovers, std::chrono::milliseconds limit,
                             QObject* parent)
    : QObject(parent), state_(std::make_unique<State>())
{
    state_->pids = std::move(leftovers.processes);
    state_->limit = QDeadlineTimer(limit);
    for (const qint64 pid : std::as_const(state_->pids))
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    state_->scopes = std::make_unique<UserScopeSweep>(
        leftovers.scopeFolder, std::move(leftovers.userScopes), limit / 2);
    state_->poll.setInterval(SweepPollInterval);
    connect(&state_->poll, &QTimer::timeout, this, [this] {
        const qint64 self = ::getpid();
        QList<qint64>& waiting = state_->pids;
        waiting.removeIf([self](qint64 pid) {
            const std::optional<proc::Entry> entry = proc::readEntry(pid);
            if (entry && entry->ended() && entry->parent == self)
                ::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG);
            return !entry || entry->ended();
        });
        if ((waiting.isEmpty() && state_->scopes->done()) || state_->limit.hasExpired()) {
            state_->poll.stop();
            emit finished();
        }
    });
    // The first look comes from the event loop too: `finished` is never emitted from here.
    QTimer::singleShot(0, &state_->poll, [this] { state_->poll.start(); });
}

LeftoverSweep::~LeftoverSweep() = default;

} // namespace quillon
