#pragma once
// What the panel shows, as the supervisor decides it: every text, colour and visibility of the
// window and the tray icon that follows the bot. The window and the tray only draw it.

#include "base/panel_texts.h"

#include <QByteArray>
#include <QString>

namespace quillon {

enum class StatusColour { Plain, Red, Blue };
enum class TrayImage { Offline, Ready };

// How much a notice matters: the bot died or does not answer is a warning.
enum class NoticeLevel { Information, Warning };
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

    void showStatus(const QString& text, StatusColour colour)
    {
        status = text;
        statusColour = colour;
    }

    bool operator==(const PanelDisplay&) const = default;
};

} // namespace quillon
