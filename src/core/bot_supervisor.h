#pragma once
// The supervision of the bot: Start, Stop and Remove Session, the one-second tick that watches
// the bot's files, and what the panel shows as a result. Needs no widgets: the window draws
// `display()` and forwards the user's commands here.

#include "client/bot_service.h"
#include "core/interval_timer.h"
#include "core/panel_display.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <memory>

namespace quillon {

class ProcessWatch;
struct ProcessExit;

// Where the supervisor finds the bot. The program uses the defaults; tests point it at a
// temporary folder and a loopback server of their own.
struct SupervisorOptions
{
    QString appFolder; // empty: the folder of the program's own file
    QString botBaseUrl = QString::fromLatin1(BotBaseUrl);
    TransferTimeouts timeouts;
    // With AutoRestart on, the bot is restarted after an unexpected end at most this many times
    // within this window; then it stays stopped.
    int restartLimit = 3;
    std::chrono::milliseconds restartWindow = std::chrono::minutes(5);
};

enum class NoticeLevel { Information, Warning };

class BotSupervisor final : public QObject
{
    Q_OBJECT
public:
    explicit BotSupervisor(SupervisorOptions options = {}, QObject* parent = nullptr);
    ~BotSupervisor() override;

    const PanelDisplay& display() const;
    const QString& appFolder() const;
    qint32 tickCount() const;
    qint32 botPid() const;
    // The tick's period in milliseconds; 0 while the bot is stopped.
    int tickInterval() const;

    // Presses Start when the settings file beside the bot asks for it.
    void startIfConfigured();

    // Kills any running bot, clears its stale markers, launches it and starts the tick.
    void start();
    // Kills the bot and its browser and shows the stopped look.
    void stop();
    // Forgets the stored messaging session, so that the next start pairs anew.
    void removeSession();
    // Sends one message through the bot and tells the user how it went.
    void sendMessage(const QString& phone, const QString& message);
    // The program is closing without the user's Stop: the bot must not outlive it.
    void stopOnClose();

    // One round of the monitor: the poll of the bot's files, then the count and what is due.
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

private:
    void pollBotState();
    void showMessageCount();
    void stopBot();
    void removeRunMarkers();
    bool launchBot();
    void showStoppedLook();
    void showStartFailure(const QString& what, const QString& file, const QString& reason);
    void setStatus(const QString& text, StatusColour colour);
    void setPhoneLine(const QString& text);
    void publish();
    QString path(const char* suffix) const;
    void watchBot(qint64 pid);
    void onBotEnded(const ProcessExit& how);
    enum class Restart { Off, Now, Exhausted };
    Restart restartAfterEnd();

    SupervisorOptions options_;
    BotService service_;
    IntervalTimer tickTimer_;
    PanelDisplay display_;
    qint32 tickCount_ = 0;
    qint32 botPid_ = 0;
    bool inTick_ = false;
    // The bot this panel launched, watched from its launch until it ends or the user stops it.
    std::unique_ptr<ProcessWatch> botWatch_;
    // When the bot was restarted after unexpected ends, oldest first.
    std::deque<std::chrono::steady_clock::time_point> restarts_;
    bool pairingCodeShown_ = false;
};

} // namespace quillon
