#pragma once
// The bot's running tree: the bot that a launch started and every process it started, from the
// spawn until nothing of it is left. It watches the bot without work while it runs, ends the tree
// (asking first where the system can ask) and says how the bot ended. BotProcess wires it to the
// spawn (bot_spawn.h) and turns its end into signals.
//
// What differs per system, each in its own file:
//   process_tree_linux.cpp  the members are the bot and this user's processes that descend from
//                           it in /proc; orphans stay in reach because the panel is a child
//                           subreaper, and a child of the panel belongs when it carries the
//                           launch's marker (tree_marker.h) or was seen as a member before. A
//                           pidfd says when the bot ends (a poll where the kernel has none); a
//                           stop sends SIGTERM, waits the grace, then SIGKILL, to the members
//                           and to the launch's scope (user_scope_linux.h), and ends when both
//                           are empty; the panel reaps every member that ends as its child
//                           (reap_later_linux.h).
//   process_tree_win.cpp    the members are the job's; the bot's process handle says when it
//                           ends; a windowless bot has nothing to ask, so a stop ends the job at
//                           once and the grace goes unused.

#include "platform/bot_process.h"
#include "platform/bot_spawn.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace quillon {

class ProcessTree
{
public:
    // Called once per watched launch when nothing of the tree runs any more: `stopped` after a
    // `stop` (and a stop during the end of a bot that had ended on its own), else with how the
    // bot ended. Called last, so the receiver may start the next launch from it.
    using Ended = std::function<void(bool stopped, ProcessExit how)>;

    // Timers and notifiers live under `context`, which outlives the tree.
    ProcessTree(QObject* context, Ended ended);
    ~ProcessTree();

    // Before each spawn: what the bot's environment must carry for its tree to know its own
    // members ("NAME=value"; Linux: the launch's marker, and the panel made a subreaper again;
    // Windows: nothing, the spawn's job does that work).
    QByteArray prepareLaunch(const QString& appFolder);
    // While the spawned bot is held before its program runs (SpawnRequest::whileHeld): Linux puts
    // it into a scope of the systemd user manager where there is one, so that the manager holds
    // the whole tree too, and lets it go once the manager has answered (or not, within its
    // bound), without waiting; Windows lets it go at once, its job already does that.
    void enclose(qint64 pid, std::function<void()> letGo);
    // Watches the spawned bot and its tree from now on. Only when nothing runs.
    void watch(Spawned bot);

    // From `watch` until the tree is gone (and `Ended` is called) or it is killed.
    bool isRunning() const;
    qint64 pid() const; // the bot's, 0 when nothing runs
    // Whether a living member runs under `imageName` (see BotProcess::hasLiveMemberNamed).
    bool hasLiveMemberNamed(const QString& imageName);

    // Ends the running tree without blocking (see BotProcess::stop); nothing when none runs.
    void stop(std::chrono::milliseconds grace);
    // Ends the tree at once without waiting and without calling `Ended`.
    void kill();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quillon
