#pragma once
// Whether the desktop has a notification area to hold the icon, and word when one arrives.
// One file per OS: on Linux a StatusNotifierItem host over the panel's session bus
// (platform/session_bus.h), asked without waiting, or an XEmbed tray; on Windows the taskbar's,
// always there.

#include <QObject>

#include <memory>

namespace quillon {

class SessionBus;

class TrayHost final : public QObject
{
    Q_OBJECT
public:
    // Looks once `bus` has settled (Qt must not meet the bus before: it waits on it without a
    // bound), then follows what comes.
    explicit TrayHost(SessionBus& bus, QObject* parent = nullptr);
    ~TrayHost() override;

    // Whether the first look is over (settled() has been emitted): present() means something.
    bool isSettled() const;
    // True when an icon made now would show. Qt settles once per process, at the first icon it
    // makes, whether icons go over D-Bus; so no icon is made before this holds, or one made
    // while only a late StatusNotifierItem host is coming would never reach it.
    bool present() const;
    // Whether the notification area that took the icon still holds it, as followed here: Qt's own
    // answer (QSystemTrayIcon::isSystemTrayAvailable) opens a new bus connection each time.
    bool holdsIcon() const;
    // Hands an icon just shown to the notification area now, not at the next turn of the event
    // loop: the program has more to set up before it gets there, and the icon is what the user
    // looks for first.
    void handOver() const;

signals:
    // The first look is over.
    void settled();
    // A notification area appeared after the first look (a login where the panel came up before
    // the desktop's panel). Emitted at most once; present() holds from then on.
    void arrived();

private:
    void lookFirst();
    void settle();

    struct Watch;
    std::unique_ptr<Watch> watch_;
};

} // namespace quillon
