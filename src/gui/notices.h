#pragma once
// Where the panel's notices go: the desktop's notification server where one runs (with an
// urgency the desktop honours), else the tray icon's balloon when an icon is in a notification
// area (an XEmbed tray, Windows), else only the log. Every notice is logged.

#include "core/bot_supervisor.h"

#include <QObject>
#include <QString>

namespace quillon {

class DesktopNotification;
class TrayIcon;

class Notices final : public QObject
{
    Q_OBJECT
public:
    enum class Route { Desktop, TrayIcon, Log };
    Q_ENUM(Route)

    Notices(TrayIcon& tray, DesktopNotification& desktop, QObject* parent = nullptr);

    // A warning (the bot died, it does not answer) is urgent; anything else is normal.
    void tell(const QString& text, NoticeLevel level);

signals:
    // A notice went out, and which way; a notice the server refused is told again when the
    // tray's balloon takes it instead.
    void told(const QString& text, quillon::Notices::Route route);

private:
    TrayIcon& tray_;
    DesktopNotification& desktop_;
};

} // namespace quillon
