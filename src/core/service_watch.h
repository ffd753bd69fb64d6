#pragma once
// The watch over a ready session's service: from the online step on, the bot is asked for its
// phone every check interval (the online step and the periodic refresh count as checks), its
// browser is looked for in its tree, and a bot silent for too long is given up to a restart when
// AutoRestart allows one. What the outcomes mean is ServiceHealth's; what they look like is the
// supervisor's, told through the signals here, each once per change.

#include "core/bot_life.h"
#include "core/service_health.h"

#include <QObject>
#include <QString>

#include <chrono>

namespace quillon {

class BotService;
struct FetchOutcome;

class ServiceWatch final : public QObject
{
    Q_OBJECT
public:
    // `service` and `life` outlive this object.
    ServiceWatch(BotService& service, BotLife& life,
                 ServiceHealth::Clock clock = &std::chrono::steady_clock::now,
                 QObject* parent = nullptr);

    // How often to check, and how long a silence AutoRestart waits for (read at each launch).
    void setLimits(std::chrono::seconds checkInterval, std::chrono::seconds restartAfter);

    // The online step asks the bot for the first time: checks from now on.
    void begin();
    // A run or a session ended: nothing is watched until the next begin.
    void end();
    bool watching() const;
    bool notAnswering() const;

    // A request that counts as a check goes out (the online step, the periodic refresh) and
    // its outcome comes back.
    void checkStarted();
    void record(const FetchOutcome& outcome);

    // The tick: the restart a long silence calls for, the check that is due, and now and then
    // the browser.
    void onTick(qint32 tickCount);

signals:
    // The bot answered after it had not yet (`again` false) or after it had stopped (true).
    void answered(const QString& reply, bool again);
    void stoppedAnswering(const QString& reason);
    void browserEnded();
    // The bot has been silent for long and AutoRestart is on: the receiver restarts it now or
    // later, or tells that its restarts have stopped, as `restart` says.
    void restartDue(const quillon::BotLife::Restart& restart, std::chrono::seconds silence);

private:
    void checkNow();
    void watchBrowser();
    void restartIfSilentTooLong();

    BotService& service_;
    BotLife& life_;
    ServiceHealth health_;
    std::chrono::seconds checkInterval_{30};
    std::chrono::seconds restartAfter_{120};
    bool watching_ = false;
    // The browser as the last looks found it. Its end is told at the second look that misses
    // it, when the bot is known to have outlived it: a bot killed with its browser ends between
    // the two looks, and its own end is what the user is told.
    enum class Browser { NotSeenYet, Runs, MissedOnce, EndTold };
    Browser browser_ = Browser::NotSeenYet;
    bool restartTried_ = false; // once per silence: said once, not tried again
};

} // namespace quillon
