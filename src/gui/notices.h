#pragma once
// Where the panel's notices go: the desktop's notification server where one runs (with an
// urgency the desktop honours), else the tray icon's balloon when an icon is in a notification
// area (an XEmbed tray, Windows), else only the log (what happened has its line there anyway,
// from the supervisor). The notices about the bot's state share one notice on screen, updated
// in place for the whole incident and closed once the good news has held.

#include "core/bot_supervisor.h"
#include "core/notice_slot.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

namespace quillon {

class DesktopNotification;
class TrayIcon;

class Notices final : public QObject
{
    Q_OBJECT
public:
    enum class Route { Desktop, TrayIcon, Log };
    Q_ENUM(Route)

    // How long the good news about the bot stays on screen before it is closed.
    static constexpr std::chrono::minutes GoodNewsSettle{2};

    Notices(TrayIcon& tray, DesktopNotification& desktop,
            std::chrono::milliseconds goodNewsSettle = GoodNewsSettle, QObject* parent = nullptr);

    // A warning is urgent; anything else is normal. A problem with the bot shows the notice
    // about its state or updates it; its good news updates it only while it is shown.
    void tell(const QString& text, NoticeLevel level, NoticeTopic topic = NoticeTopic::Event);
    // The notice about the bot's state has done its work (the user took over): it goes.
    void dismissStateNotice();
    // Whether the notice about the bot's state is on screen.
    bool stateNoticeShown() const;

signals:
    // A notice went out, and which way; a notice the server refused is told again when the
    // tray's balloon takes it instead.
    void told(const QString& text, quillon::Notices::Route route);

private:
    Route routeNow() const;
    void show(const QString& text, NoticeLevel level, Route route);
    void showStateNotice(const QString& text, NoticeLevel level, bool update);
    void onStateNoticeShown(quint32 id);
    void closeStateNotice();
    void settle();

    TrayIcon& tray_;
    DesktopNotification& desktop_;
    NoticeSlot slot_;
    QTimer settleTimer_;
    // The server's id of the notice about the bot's state: 0 while it has none (yet).
    quint32 stateNoticeId_ = 0;
    // A Notify for it is on its way: what comes meanwhile waits for its id.
    bool stateNoticeAsked_ = false;
    struct Waiting
    {
        QString text;
        NoticeLevel level;
        bool update;
    };
    std::optional<Waiting> waiting_;
    bool closeWhenShown_ = false;
};

} // namespace quillon
