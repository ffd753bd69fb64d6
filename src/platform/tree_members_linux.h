#pragma once
// Which processes are the bot's tree on Linux: the bot (the panel's own child) and every live
// process of this user that descends from it, found through the parent links in /proc. A
// descendant whose parent ends is re-parented to the panel, which is a child subreaper
// (adoptOrphanedDescendants); such a child of the panel belongs to the tree when it carries the
// launch's marker in its environment (QUILLON_BOT_TREE=<panel pid>-<launch number>-<folder tag>,
// tree_marker.h, set in the bot's environment and inherited by everything it starts), or when it
// was already seen as a member earlier in this launch (recorded by pid and start time, for
// processes that clear their environment or cannot be read). Any other child of the panel (a
// QProcess of its own) is never a member: it has neither the marker nor a record. Linux only: on
// Windows the job object holds the members and says which they are.

#include <QByteArray>
#include <QHash>
#include <QSet>

namespace quillon {

class TreeMembers final
{
public:
    // A new launch: its bot and the marker its processes carry. Forgets the last launch's.
    void follow(qint64 bot, const QByteArray& marker);
    // Forgets every member seen: the launch is over.
    void forget();

    // The members now: the living ones, and those that have ended but were not yet reaped by
    // this scan. Ended members that are the panel's children are reaped on the way (the bot
    // excepted: its status is read apart, and it counts only while `withBot`, not yet reaped);
    // their own ended children pass to the panel with that, so a tree is gone only when a scan
    // finds nothing at all.
    struct Scan
    {
        QSet<qint64> living;
        QSet<qint64> ended;
        bool empty() const { return living.isEmpty() && ended.isEmpty(); }
    };
    Scan scan(bool withBot);

private:
    qint64 bot_ = 0;
    QByteArray marker_;
    QHash<qint64, quint64> seen_; // members by pid and start time
};

} // namespace quillon
