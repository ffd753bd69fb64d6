#pragma once
// Each launch of the bot as a transient scope of the systemd user manager, where the desktop has
// one: the bot and everything it starts, daemons that clear their environment included, are one
// cgroup the manager can signal as a whole. An addition to the tree tracking of
// process_tree_linux.cpp, never a replacement: without a session bus, without a manager on it
// (CI, containers) or when the manager refuses, nothing here does anything. Nothing waits on the
// GUI thread: every call goes over the panel's session bus (session_bus.h) without waiting, its
// answer comes through the event loop within a bound; only the kill of a panel that closes
// waits, briefly, since no event loop is left to hear the answer.

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace quillon {

// The scope of one launch: `quillon-bot-<folder tag>-<bot pid>.scope`, with the folder's tag of
// tree_marker.h, so that the name says which application folder it is for without its path.
QString userScopeName(const QString& appFolder, qint64 pid);

class UserScope final
{
public:
    UserScope();
    ~UserScope();
    UserScope(const UserScope&) = delete;
    UserScope& operator=(const UserScope&) = delete;

    // Puts `pid`, held before it execs, into a scope of its own and calls `letGo` once the scope
    // holds it, or once the manager has refused or not answered within its bound (2 s), or at
    // once when no bus is connected: the bot then runs without a scope. Returns at once. A
    // launch forgotten meanwhile is never let go: its hold closes and the held bot ends.
    void enter(qint64 pid, const QString& appFolder, std::function<void()> letGo);
    // The scope's name while one is used, else empty.
    QString name() const;
    // Sends `signal` to every process of the scope, without waiting for the answer.
    void signal(int signal);
    // Whether the scope may still hold a process: what a stop asks once the bot's tree is gone,
    // since a daemon that left the tree lives on in the scope alone. True from `enter` until the
    // manager says it holds the scope no more (it collects one whose processes have all ended);
    // each call asks it again, one question at a time under `context`, without waiting for the
    // answer. False without a scope or without the bus that would carry the question.
    bool mayHoldProcesses(QObject* context);
    // SIGKILL to every process of the scope, sent before it returns (within a short bound): the
    // path of a panel that closes, which may not be there for an answer.
    void killNow();
    // The launch is over: the scope is no longer this panel's concern.
    void forget();

private:
    std::unique_ptr<QObject> entering_; // the entry under way: its call and its timer
    // What the manager last said of the scope; a fresh one for each launch, so that an answer
    // about an earlier launch finds nobody to tell.
    struct Probe
    {
        bool asking = false;
        bool gone = false;
    };
    QString name_;
    std::shared_ptr<Probe> probe_;
};

// Ends the scopes of launches for `appFolder` that still exist, other than this panel's running
// one (left by a panel of this folder that was killed, or by a daemon that outlived this panel's
// last launch; never another folder's or another program's), and `scopes` besides: SIGTERM to
// their processes as they are found, SIGKILL to what is left after `grace`. The manager is asked
// for them without waiting (a bound of 1 s); `done` tells when it has answered (or failed to)
// and none of them exists any more (the manager collects a scope whose processes have all
// ended). With an empty `appFolder` only `scopes` are ended; with neither it is done from the
// start.
class UserScopeSweep final : public QObject
{
    Q_OBJECT
public:
    UserScopeSweep(const QString& appFolder, QStringList scopes, std::chrono::milliseconds grace,
                   QObject* parent = nullptr);
    ~UserScopeSweep() override;
    bool done() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quillon
