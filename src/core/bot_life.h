#pragma once
// The bot's life: the launch (after the old tree and any leftovers of an earlier panel have
// ended), the stop, the end of the program, and the restarts AutoRestart allows after an
// unexpected end or a long silence, within one allowance. What any of it looks like to the user
// is the supervisor's to decide; this class only says what happened. Nothing here waits: the
// pause before a launch and the tree's end come back through the event loop.

#include "core/bot_file_poll.h"
#include "core/bot_output_cuts.h"
#include "core/restart_record.h"
#include "core/supervisor_options.h"
#include "platform/bot_process.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace quillon {

class BotLife final : public QObject
{
    Q_OBJECT
public:
    enum class Phase { Stopped, Starting, Running, Stopping };
    // Whether the bot is started again after it ended on its own (or went silent): not at all
    // (AutoRestart is off), now, after `wait`, or no more until the user's Start.
    struct Restart
    {
        enum class Kind { Off, Now, Later, Stopped };
        Kind kind = Kind::Off;
        std::chrono::milliseconds wait{0};
    };

    // `options` and `files` outlive this object.
    BotLife(const SupervisorOptions& options, BotFilePoll& files, QObject* parent = nullptr);
    ~BotLife() override;

    Phase phase() const;
    // The pid of the last launch; kept after the bot ends (0 before any).
    qint64 lastPid() const;
    // Whether the bot's browser (a member of its tree by that name) runs now.
    bool browserRuns();
    bool shuttingDown() const;

    // Ends any running bot (ours, and leftovers of an earlier panel in this folder), waits for
    // their ends, clears the stale markers and launches the bot. Nothing while a launch waits
    // or the program closes.
    void start();
    // Asks the tree to end and kills what is left after the grace; `stopped` follows. A launch
    // that waits is cancelled.
    void stop();
    // The program closes without the user's Stop: stops as Stop does; `shutDownComplete`
    // follows once nothing of the bot runs.
    void shutDown();
    // The program ends this instant: kills the tree now.
    void stopOnClose();
    // Whether and when the bot is started again (AutoRestart read afresh): with it on, takes
    // one restart from the record shared by crashes and long silences.
    Restart takeRestart();
    // Whether a failure now would be followed by a restart: AutoRestart is on. (The record may
    // still say the restarts have stopped; that is told when it comes.)
    bool restartsOn() const;
    // The user's Start: the failures before it no longer count.
    void forgetRestarts();
    // The session became ready (it answers) or stopped being so: a long ready spell clears the
    // record of restarts.
    void setReady(bool ready);

signals:
    void phaseChanged(quillon::BotLife::Phase phase);
    // A run begins: the bot was launched (or a start marker came back during the pause, and the
    // run goes on with the bot that wrote it; then `pid` is the last launch's).
    void runStarted(qint64 pid);
    // The launch failed, or an old start marker could not be deleted: the bot is stopped.
    void startFailed(const QString& what, const QString& file, const QString& reason);
    // Stop (or the end of the program) finished: nothing of the tree runs any more.
    void stopped();
    // The bot ended on its own; with Restart::Now the caller starts it again (from the event
    // loop: the process watch that tells this must be out of the way first).
    void endedUnexpectedly(const quillon::ProcessExit& how, quillon::BotLife::Restart restart);
    void shutDownComplete();

private:
    void launchAfterPause();
    void onTreeStopped();
    void onBotEnded(const ProcessExit& how);
    void cancelLaunch();
    void setPhase(Phase phase);
    QString path(const char* name) const;

    const SupervisorOptions& options_;
    BotFilePoll& files_;
    Phase phase_ = Phase::Stopped;
    qint64 lastPid_ = 0;
    // The bot this panel launched and everything it started.
    BotProcess bot_;
    // The pause before a launch: the old tree's end and the leftovers' sweep, each counted once.
    std::unique_ptr<LeftoverSweep> sweep_;
    int pauseWaits_ = 0;
    bool shuttingDown_ = false;
    RestartRecord restarts_;
    bool ready_ = false;
    BotOutputCuts outputCuts_;
};

} // namespace quillon
