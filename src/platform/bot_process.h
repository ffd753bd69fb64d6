#pragma once
// The bot's process tree: the bot this panel launched and every process it started, the browser
// included. The panel ends exactly that tree and never another program of the same name; it
// learns at once when the bot ends and how. One implementation per operating system: on Linux
// the panel is a child subreaper (so the bot's descendants stay in its tree even when they
// detach) and watches the bot with a pidfd; on Windows the bot runs in a job object that ends
// with the panel's last handle. Nothing here waits on the GUI thread: every wait is a notifier
// or a timer, and the outcome comes back as a signal.

// The leftovers of an earlier panel, sought and ended before a launch, are in leftovers.h.
#include "platform/leftovers.h"

#include "base/log_files.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace quillon {

class BotOutputDrain;

// How a process ended, as far as the platform can tell.
struct ProcessExit
{
    enum class Kind { Code, Signal, Unknown };
    Kind kind = Kind::Unknown;
    int value = 0; // the exit code or the signal number
};

// In words for a notice and the log: "exit code 3", "killed by signal 9 (SIGKILL)"; on Windows
// an NTSTATUS crash code in hex ("exit code 0xC0000005"); "exit status unknown".
QString describeExit(const ProcessExit& how);

struct LaunchResult
{
    bool started = false;
    qint64 pid = 0;
    QString error; // why it did not start, in words for the user
};

// Early in main (and again at each launch, which costs nothing): Linux makes the panel a child
// subreaper, so a bot's descendants that detach are re-parented to the panel, not to init.
// Nothing on Windows (the job object does that work).
void adoptOrphanedDescendants();

// Once the application object exists: every second, Linux reaps each ended child of the panel
// that nobody waits for (one adopted as the subreaper, a daemon of the bot that ended, what Qt's
// detached start of the folder opener leaves), so the panel holds no zombie for longer. The bot
// and the program's own QProcesses are left to those that read their exit. Nothing on Windows,
// where a process that ends leaves nothing behind.
void reapAdoptedChildren();

class BotProcess final : public QObject
{
    Q_OBJECT
public:
    explicit BotProcess(QObject* parent = nullptr);
    // Ends whatever of the tree still runs, at once (as kill()).
    ~BotProcess() override;

    // Starts `program` with no arguments and no shell, in `workingDirectory`, without a window
    // and without waiting for it; its standard input is the null device and its standard output
    // and error come through a pipe into `outputFile` (created or emptied, readable by this user
    // alone), which a thread of the panel's writes and keeps within `outputLimit` at every
    // moment (bot_output_drain.h). On Linux the child gets SIGTERM when the panel dies
    // (PR_SET_PDEATHSIG); on Windows it is started suspended, put in the job object, resumed.
    // Only one launch at a time: launching while a tree runs is a programming error.
    LaunchResult launch(const QString& program, const QString& workingDirectory,
                        const QString& outputFile, qint64 outputLimit = BotOutputLimitBytes);

    // True from a successful launch until `exited` or `stopped` has been emitted.
    bool isRunning() const;
    qint64 pid() const;
    // Whether a living member of the tree runs under `imageName` ("chromium", "chromium.exe"):
    // the bot's browser, told apart from the bot by its name. Reads the system's process list,
    // so the caller asks now and then, not at every tick.
    bool hasLiveMemberNamed(const QString& imageName);

    // Ends the whole tree without blocking: asks first (SIGTERM to every member; Windows has
    // nothing to ask and ends the job at once), waits up to `grace` for the members to end, then
    // kills what is left and emits `stopped` once every member is gone (and reaped), and on Linux
    // every process of the launch's scope too, where it has one (bounded, should the manager stop
    // answering). A stop during a stop only shortens nothing; a stop with nothing running emits
    // `stopped` from the event loop. After `stop`, `exited` is never emitted for this launch.
    void stop(std::chrono::milliseconds grace);

    // Ends the whole tree at once (SIGKILL / TerminateJobObject) and returns without waiting
    // for the ends: the path of a panel that is closing. Emits nothing.
    void kill();

signals:
    // The bot ended on its own (a crash, an outside kill, a bot that quit). Its descendants that
    // were still running have been ended already when this is emitted. Once per launch.
    void exited(quillon::ProcessExit how);
    // A `stop` finished: nothing of the tree runs any more.
    void stopped();
    // The output file passed its limit and was cut down: `cutBytes` dropped, or why it could not
    // be cut (`error`).
    void outputCut(qint64 cutBytes, const QString& error);

private:
    struct Tree;
    std::unique_ptr<Tree> tree_;
    std::unique_ptr<BotOutputDrain> drain_; // the last launch's output, drained until it ends
};

} // namespace quillon
