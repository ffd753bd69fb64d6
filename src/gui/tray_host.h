#pragma once
// Whether the desktop has a notification area to hold the icon, and word when one arrives.
// One file per OS: on Linux a StatusNotifierItem host over D-Bus or an XEmbed tray; on Windows
// the taskbar's, always there.

#include <QObject>

#include <memory>

namespace quillon {

class TrayHost final : public QObject
{
    Q_OBJECT
public:
    explicit TrayHost(QObject* parent = nullptr);
    ~TrayHost() override;

    // True when an icon made now would show. Qt settles once per process, at the first icon it
    // makes, whether icons go over D-Bus; so no icon is made before this holds, or one made
    // while only a late StatusNotifierItem host is coming would never reach it.
    bool present() const;
    // Hands an icon just shown to the notification area now, not at the next turn of the event
    // loop: the program has more to set up before it gets there, and the icon is what the user
    // looks for first.
    void handOver() const;

signals:
    // A notification area appeared after the start (a login where the panel came up before the
    // desktop's panel). Emitted at most once; present() holds from then on.
    void arrived();

private:
    struct Watch;
    std::unique_ptr<Watch> watch_;
};

} // namespace quillon
