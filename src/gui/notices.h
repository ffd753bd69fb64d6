#pragma once
// Where the panel's notices go: the tray icon's balloon when an icon is in a notification area,
// else the desktop's notification server, else only the log. Every notice is logged.

#include "core/bot_supervisor.h"

#include <QObject>
#include <QString>

namespace quillon {

class TrayIcon;

class Notices final : public QObject
{
    Q_OBJECT
public:
    enum class Route { TrayIcon, Desktop, Log };
    Q_ENUM(Route)

    explicit Notices(TrayIcon& tray, QObject* parent = nullptr);

    void tell(const QString& text, NoticeLevel level);

signals:
    // A notice went out, and which way.
    void told(const QString& text, quillon::Notices::Route route);

private:
    TrayIcon& tray_;
};

} // namespace quillon
