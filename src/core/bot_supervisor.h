#pragma once
// The supervision of the bot: Start, Stop and Remove Session, the one-second tick that watches
// the bot's files, and what the panel shows as a result. Needs no widgets: the window draws
// `display()` and forwards the user's commands here. Nothing here waits on the bot: requests,
// the pause before a launch and the bot's end all come back through the event loop.

#include "client/bot_service.h"
#include "core/bot_file_poll.h"
#include "core/panel_display.h"
#include "core/restart_allowance.h"
#include "platform/bot_process.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

namespace quillon {

// Where the supervisor finds the bot. The program uses the defaults; tests point it at a
// temporary folder and a loopback server of their own.
struct SupervisorOptions
{
    QString appFolder; // empty: the folder of the program's own file
    // Where the bot's output goes (bot-output.txt, the last run's as .1); empty: the log folder
    // of the application folder (see log_files.h).
    QString logFolder;
    QString botBaseUrl = defaultBotBaseUrl();
    TransferTimeouts timeouts;
    // With AutoRestart on, the bot is restarted after an unexpected end at most this many times
    // within this window; then it stays stopped.
    int restartLimit = 3;
    std::chrono::milliseconds restartWindow = std::chrono::minutes(5);
    // How long Stop and Exit let the bot close its browser and save its session after asking it
    // to end, before its tree is killed.
    std::chrono::milliseconds stopGrace = std::chrono::seconds(3);
    // How long Start waits for an old bot's processes to end before launching anyway.
    std::chrono::milliseconds startPause = std::chrono::seconds(1);
};

enum class NoticeLevel { Information, Warning };

class BotSupervisor final : public QObject
{
    Q_OBJECT
public:
    explicit BotSupervisor(SupervisorOptions options = {}, QObject* parent = nullptr);
    // Kills whatever of the bot's tree still runs and abandons every request in flight.
    ~BotSupervisor() override;

    const PanelDisplay& display() const;
    const QString& appFolder() const;
    // Where the panel's log and the bot's output for this application folder are kept.
    const QString& logFolder() const;
    qint32 tickCount() const;
    qint32 botPid() const;
    // The tick's period in milliseconds; 0 while the bot is stopped.
    int tickInterval() const;
    // True from Start until the bot's tree has ended.
    bool botRunning() const;
    // A request for the phone is on its way (the online step's or the tick's refresh).
    bool phoneRequestInFlight() const;

    // Presses Start when the settings file beside the bot asks for it.
    void startIfConfigured();

    // Ends any running bot (ours, and leftovers of an earlier panel in this folder), waits for
    // their ends, clears the stale markers, launches the bot and starts the tick.
    void start();
    // Asks the bot's tree to end, kills what is left after the grace, and shows the stopped look
    // once it is gone. Cancels a launch that waits.
    void stop();
    // Forgets the stored messaging session, so that the next start pairs anew.
    void removeSession();
    // Sends one message through the bot; the user is told how it went when the reply comes.
    void sendMessage(const QString& phone, const QString& message);
    // The program is closing without the user's Stop: abandons the requests in flight and stops
    // the bot as Stop does; `shutDownComplete` follows once nothing of it runs.
    void shutDown();
    // The program ends this instant (the desktop session is going): kills the bot's tree now.
    void stopOnClose();

    // One round of the monitor: the poll of the bot's markers, then the count and what is due.
    void tick();

signals:
    void displayChanged(const quillon::PanelDisplay& display);
    // A pairing code waits: the window must come up so that it can be scanned.
    void windowShowRequested();
    // A new run begins: the phone and message the user typed are cleared.
    void inputsCleared();
    // Something the user should hear of even with the window hidden (the bot died, it keeps
    // dying), shown once per event.
    void noticeRequested(const QString& text, quillon::NoticeLevel level);
    // The session came online after the user scanned a pairing code in this run. Whether that
    // is worth a notice depends on what the user sees, which the window knows.
    void readyAfterPairing(const QString& phone);
    // After shutDown: nothing the panel started runs any more.
    void shutDownComplete();

private:
    enum class Phase { Stopped, Starting, Running, Stopping };

    void launchAfterPause();
    void showMarkers(const BotMarkers& markers);
    void completeOnlineStep(const QString& phone);
    void showMessageCount(const LastLine& count);
    void leaveRun();
    void onTreeStopped();
    void showStoppedLook();
    void showStartFailure(const QString& what, const QString& file, const QString& reason);
    void setStatus(const QString& text, StatusColour colour);
    void setPhoneLine(const QString& text);
    void setPhase(Phase phase);
    void publish();
    QString path(const char* name) const;
    void onBotEnded(const ProcessExit& how);
    enum class Restart { Off, Now, Exhausted };
    Restart restartAfterEnd();

    SupervisorOptions options_;
    BotService service_;
    // The bot's markers and counter in the application folder.
    BotFilePoll files_;
    // The one-second tick while the bot runs; stopped, never at interval 0 (which would mean
    // as fast as it can), while it does not.
    QTimer tickTimer_;
    PanelDisplay display_;
    Phase phase_ = Phase::Stopped;
    qint32 tickCount_ = 0;
    qint32 botPid_ = 0;
    // The bot this panel launched and everything it started.
    BotProcess bot_;
    // The pause before a launch: the old tree's end and the leftovers' sweep, each counted once.
    std::unique_ptr<LeftoverSweep> sweep_;
    int pauseWaits_ = 0;
    bool shuttingDown_ = false;
    // The restarts after unexpected ends that AutoRestart still allows.
    RestartAllowance restarts_;
    bool pairingCodeShown_ = false;
};

} // namespace quillon
