#pragma once
// What the panel shows, as the supervisor decides it: every text, colour and visibility of the
// window and the tray icon that follows the bot. The window and the tray only draw it.

#include "base/panel_texts.h"
#include "base/text_format.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace quillon {

enum class StatusColour { Plain, Red, Blue };
enum class TrayImage { Offline, Ready };

// How much a notice matters: a warning is urgent, for what needs the user (the bot ended or does
// not answer and will not be restarted, its restarts stopped, its session ended).
enum class NoticeLevel { Information, Warning };
// What a notice is about: an event of its own, or the bot's state, which one notice on screen
// tells for the whole incident: a problem, or the good news that it is over.
enum class NoticeTopic { Event, Problem, Recovery };

// The bot's state as the panel shows it, for --status and for how long it has held.
enum class BotState { Stopped, Starting, Pairing, Ready, NotAnswering };
struct PanelDisplay
{
    // The status line.
    QString status = text::StatusStopped;
    StatusColour statusColour = StatusColour::Plain;
    // The tick count and, under the status, the line naming the start marker. The tick count and
    // the bot's pid read as the form designer left them until the first tick and launch.
    QString tickCount = text::TickCountBeforeFirstTick;
    QString startLine = QStringLiteral(".");
    bool startLineVisible = true;
    QString botPid = text::BotPidBeforeFirstStart;
    // The connected phone as the bot describes it, and the count of messages sent.
    QString phoneLine = QStringLiteral(".");
    QString messageCount;
    // The pairing code waiting to be scanned.
    QByteArray qrCode;
    bool qrCodeVisible = false;
    // Which commands make sense now. Start and Stop are both unavailable while the panel waits
    // for an old bot to end before a launch, and while the bot's tree is being stopped.
    bool startAvailable = true;
    bool stopAvailable = true;
    bool removeSessionAvailable = false;
    // Send waits for the reply to the message in flight.
    bool sendAvailable = true;
    // The panel is between Start and the launch (waiting for an old bot's processes to end).
    bool launchPending = false;
    // The session is ready but its service stopped answering the health checks.
    bool serviceNotAnswering = false;
    // The tray icon.
    TrayImage trayImage = TrayImage::Offline;
    QString trayToolTip = text::TrayToolTipIdle;
    // Since when state() holds (local time; invalid before the first change).
    QDateTime since;
    // When the bot is started again after its failures (invalid when no restart waits), and
    // whether its restarts have stopped until the user's Start.
    QDateTime nextRestart;
    bool restartsStopped = false;

    void showStatus(const QString& text, StatusColour colour)
    {
        status = text;
        statusColour = colour;
    }

    BotState state() const
    {
        if (launchPending)
            return BotState::Starting;
        if (startAvailable)
            return BotState::Stopped;
        if (serviceNotAnswering)
            return BotState::NotAnswering;
        if (qrCodeVisible)
            return BotState::Pairing;
        if (trayImage == TrayImage::Ready)
            return BotState::Ready;
        return BotState::Starting;
    }

    // The tooltip the icon shows: the look's own, or what the restarts wait for, or since when
    // the bot does not answer.
    QString shownToolTip() const
    {
        if (restartsStopped)
            return QStringLiteral("The bot keeps failing; restarts stopped: press Start");
        if (nextRestart.isValid())
            return QStringLiteral("The bot keeps failing; next start at ") +
                   clockTime(nextRestart);
        if (serviceNotAnswering && since.isValid())
            return trayToolTip + QStringLiteral(" (since ") + clockTime(since) +
                   QLatin1Char(')');
        return trayToolTip;
    }

    bool operator==(const PanelDisplay&) const = default;
};

} // namespace quillon
