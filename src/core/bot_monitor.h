#pragma once
// The one-second tick over a running bot, and what the bot's files and its service's replies
// mean for the display: the start line, the pairing code, waiting or ready, the online step and
// the phone, the message count, and the ready or not-answering look that the service's watch
// calls for. Writes the supervisor's display and says when it changed.

#include "client/bot_service.h"
#include "core/bot_file_poll.h"
#include "core/bot_life.h"
#include "core/panel_display.h"
#include "core/service_watch.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace quillon {

class BotMonitor final : public QObject
{
    Q_OBJECT
public:
    // Everything given outlives this object.
    BotMonitor(BotService& service, BotFilePoll& files, BotLife& life, PanelDisplay& display,
               QObject* parent = nullptr);

    qint32 tickCount() const { return tickCount_; }
    // The tick's period in milliseconds; 0 while no run is watched.
    int tickInterval() const { return tickTimer_.isActive() ? tickTimer_.interval() : 0; }

    // A run begins: the count starts from 0 and the tick runs, with these limits for the
    // service's watch.
    void beginRun(std::chrono::seconds checkInterval, std::chrono::seconds restartAfter);
    // The run ends: the tick stops and what it watched is forgotten.
    void endRun();
    // One round: the poll of the bot's markers, then the count and what is due.
    void tick();

signals:
    void changed();
    // A round ended: what else runs at the tick's pace follows it.
    void ticked();
    void windowShowRequested();
    void noticeRequested(const QString& text, quillon::NoticeLevel level,
                         quillon::NoticeTopic topic);
    void readyAfterPairing(const QString& phone);
    // The session shows ready (its service answers), or no longer does.
    void readinessChanged(bool ready);
    // The bot has been silent for long and AutoRestart is on.
    void restartDue(const quillon::BotLife::Restart& restart, std::chrono::seconds silence);

private:
    void showMarkers(const BotMarkers& markers);
    void endSession();
    void completeOnlineStep(const FetchOutcome& outcome);
    void refreshPhone();
    void showReadyLook(const QString& reply, bool again);
    void showNotAnsweringLook(const QString& reason);
    void showMessageCount(const LastLine& count);
    void setPhoneLine(const QString& text);
    void setReady(bool ready);

    BotService& service_;
    BotFilePoll& files_;
    BotLife& life_;
    PanelDisplay& display_;
    // Whether the ready session's service answers; watched from the online step on.
    ServiceWatch watch_;
    // The one-second tick while the bot runs; stopped, never at interval 0 (which would mean
    // as fast as it can), while it does not.
    QTimer tickTimer_;
    qint32 tickCount_ = 0;
    bool pairingCodeShown_ = false;
    // The bot has answered once in this session: the ready look and its log line are done.
    bool readyLookShown_ = false;
    bool ready_ = false;
};

} // namespace quillon
