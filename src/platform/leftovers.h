#pragma once
// Leftovers of an earlier panel for this folder: finding them, and ending them before the next
// launch. Those who start the bot reach this through bot_process.h.
//
// What differs per system, each in its own file (the details at findLeftovers):
//   leftovers_linux.cpp  by the marker a launch leaves in its bot's environment (tree_marker.h) and
//                        by the bot program, with their descendants; killed with SIGKILL and
//                        reaped when they were the panel's.
//   leftovers_win.cpp    by the bot program, and the browser by its parent or folder; ended with
//                        TerminateProcess.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace quillon {

// What an earlier panel for this folder left running, for the sweep before the next launch.
struct Leftovers
{
    QList<qint64> processes; // sorted
    // Where a systemd user manager runs (Linux): scopes of that panel's launches, which also hold
    // what left its tree, to end by name. The find asks nothing of the bus; the sweep asks the
    // manager itself for the scopes of `scopeFolder`'s launches, without waiting.
    QStringList userScopes;
    QString scopeFolder;

    bool isEmpty() const { return processes.isEmpty() && userScopes.isEmpty(); }
};

// Leftovers of an earlier panel for this folder (one that was killed before it could stop its
// bot). On Linux: the processes of a launch for `appFolder` whose panel is gone, known by the
// marker each launch puts in its bot's environment (which everything the bot starts inherits:
// a script bot running as its interpreter, a bot that exec'ed, its browser), and the processes
// whose executable is `botProgram`; with everything that descends from them. A process named
// like the browser is never one for its name or working folder alone. On Windows, where the job
// object ends the tree with the panel: a process whose executable is `botProgram`, and a
// `browserImageName` process that descends from such a bot or whose executable or command line
// lies in `appFolder`. Only this user's processes; the caller's own tree is never among them.
Leftovers findLeftovers(const QString& botProgram, const QString& browserImageName,
                            const QString& appFolder);

// Kills the leftover processes at once (the scopes, as the manager names them, are asked first
// and killed halfway through `limit`) and emits `finished` when all of them are gone or after `limit`, whichever comes
// first; never blocks. Emits `finished` from the event loop even when there are none.
class LeftoverSweep final : public QObject
{
    Q_OBJECT
public:
    LeftoverSweep(Leftovers leftovers, std::chrono::milliseconds limit,
                  QObject* parent = nullptr);
    ~LeftoverSweep() override;

signals:
    void finished();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quillon
