#pragma once
// The supervision of the bot: Start, Stop and Remove Session, the one-second tick that watches
// the bot's files and its service, and what the panel shows as a result. Three parts do the
// work: the bot's life (BotLife: launch, stop, restarts), the tick over its files and replies
// (BotMonitor, with the service's watch), and this class, which takes the user's commands and
// decides what the bot's life looks like. Needs no widgets: the window draws `display()` and
// forwards the user's commands here. Nothing here waits on the bot: requests,
// the pause before a launch and the bot's end all come back through the event loop.

#include "client/bot_service.h"
#include "core/bot_file_poll.h"
#include "core/bot_life.h"
#include "core/bot_monitor.h"
#include "core/panel_display.h"
#include "core/supervisor_options.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <thread>

namespace quillon {

class BotSupervisor final : public QObject
{
    Q_OBJECT
public:
    explicit BotSupervisor(SupervisorOptions options = {}, QObject* parent = nullptr);
    // Kills whatever of the bot's tree still runs and abandons every request in flight.
    ~BotSupervisor() override;

    const PanelDisplay& display() const { return display_; }
    const QString& appFolder() const { return options_.appFolder; }
    // Where the panel's log and the bot's output for this application folder are kept.
    const QString& logFolder() const { return options_.logFolder; }
    qint32 tickCount() const { return monitor_.tickCount(); }
    qint32 botPid() const { return static_cast<qint32>(life_.lastPid()); }
    // The tick's period in milliseconds; 0 while the bot is stopped.
    int tickInterval() const { return monitor_.tickInterval(); }
    // True from Start until the bot's tree has ended.
    bool botRunning() const { return life_.phase() != BotLife::Phase::Stopped; }
    // A request for the phone is on its way (the online step's, the tick's refresh or a health
    // check).
    bool phoneRequestInFlight() const { return service_.fetchInFlight(); }

    // Presses Start when the settings file beside the bot asks for it.
    void startIfConfigured();

    // Ends any running bot (ours, and leftovers of an earlier panel in this folder), waits for
    // their ends, clears the stale markers, launches the bot and starts the tick.
    void start();
    // Asks the bot's tree to end, kills what is left after the grace, and shows the stopped look
    // once it is gone. Cancels a launch that waits.
    void stop();
    // Forgets the stored messaging session, so that the next start pairs anew. The folders are
    // deleted in the background (they may hold tens of thousands of files); Start waits for it.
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
    // Something the user should hear of even with the window hidden: the bot's state (it died,
    // keeps failing, does not answer, its browser or its session ended, and the good news that
    // such a problem is over), or an event of its own.
    void noticeRequested(const QString& text, quillon::NoticeLevel level,
                         quillon::NoticeTopic topic);
    // The user took the bot in hand (Start, Stop): what the notice about its state said is done.
    void stateNoticeDone();
    // The session came online after the user scanned a pairing code in this run. Whether that
    // is worth a notice depends on what the user sees, which the window knows.
    void readyAfterPairing(const QString& phone);
    // After shutDown: nothing the panel started runs any more.
    void shutDownComplete();

private:
    void onPhaseChanged(BotLife::Phase phase);
    void onRunStarted(qint64 pid);
    void onEndedUnexpectedly(const ProcessExit& how, const BotLife::Restart& restart);
    void onSilentTooLong(const BotLife::Restart& restart, std::chrono::seconds silence);
    void onReadinessChanged(bool ready);
    // Starts the bot again after a failure, as Start does but keeping the record of restarts.
    void startAgain();
    void startAgainAfter(std::chrono::milliseconds wait);
    void cancelRestart();
    void tellProblem(const QString& text, NoticeLevel level);
    void showStoppedLook();
    void showStartFailure(const QString& what, const QString& file, const QString& reason);
    void showStatus(const QString& text, StatusColour colour);
    void publish();

    SupervisorOptions options_;
    BotService service_;
    // The bot's markers and counter in the application folder.
    BotFilePoll files_;
    PanelDisplay display_;
    BotLife life_;
    // The tick over the running bot's files and its service.
    BotMonitor monitor_;
    // The restart that waits after repeated failures.
    QTimer restartTimer_;
    // The run was started again after a failure: its ready is good news.
    bool restartedRun_ = false;
    BotState shownState_ = BotState::Stopped;

    // Remove Session's deletion, in the background; Start waits for its end. Last, so that it
    // is joined before anything it reports to goes.
    bool removingSession_ = false;
    std::jthread removal_;
};

} // namespace quillon
