/*
 * Each scan picks roots from one reading of the process table, takes in their descendants and
 * records them, so that a later scan still knows a member whose parent has ended.
 */
#include "platform/tree_members_linux.h"

#include "platform/proc_table.h"

#include <sys/wait.h>
#include <unistd.h>

namespace quillon {

void TreeMembers::follow(qint64 bot, const QByteArray& marker)
{
    bot_ = bot;
    marker_ = marker;
    seen_.clear();
}

void TreeMembers::forget()
{
    seen_.clear();
}

TreeMembers::Scan TreeMembers::scan(bool withBot)
{
    const proc::Table table = proc::readTable();
    const qint64 self = ::getpid();
    QSet<qint64> roots;
    if (withBot)
        roots.insert(bot_);
    for (const proc::Entry& entry : table) {
        // An earlier scan may have recorded the bot, which must become a root only through
        // withBot.
        if (entry.pid == bot_)
            continue;
        const auto record = seen_.constFind(entry.pid);
        // A reused pid has another start time, so it does not match.
        const bool recorded = record != seen_.cend() && record.value() == entry.startTime;
        if (recorded || (entry.parent == self && proc::hasEnvironmentEntry(entry.pid, marker_)))
            roots.insert(entry.pid);
    }
    const uint me = ::getuid();
    Scan scan;
    for (const qint64 pid : proc::withDescendants(table, roots)) {
        const proc::Entry& entry = table[pid];
        if (pid != bot_ && proc::realUser(pid) != me)
            continue;
        seen_.insert(pid, entry.startTime);
        if (!entry.ended())
            scan.living.insert(pid);
        else if (pid != bot_)
            scan.ended.insert(pid);
        // Counted in ended before it is reaped, so a scan that reaps a member never reports an
        // empty tree.
        if (entry.ended() && pid != bot_ && entry.parent == self)
            ::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG);
    }
    return scan;
}

} // namespace quillon
