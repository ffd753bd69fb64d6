#pragma once
// The desktop's notification server, spoken to directly. One file per OS: on Linux
// org.freedesktop.Notifications over the panel's session bus (platform/session_bus.h), followed
// as it comes and goes, and as the bus does; Windows has no such server (the taskbar's balloon
// is the way there), so its server never runs.

#include "core/bot_supervisor.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace quillon {

class SessionBus;

class DesktopNotification final : public QObject
{
    Q_OBJECT
public:
    // Follows the server on `bus`, from when it is connected (at once, or once it answers).
    // Asks the bus without waiting: until it has answered, no server is taken to run.
    explicit DesktopNotification(SessionBus& bus, QObject* parent = nullptr);
    // The same on the bus at `busAddress` (tests bring their own), or on the program's session
    // bus (SessionBus::shared()) when none is given.
    explicit DesktopNotification(const QString& busAddress = {}, QObject* parent = nullptr);
    ~DesktopNotification() override;

    // Whether a server runs, or the bus starts one on the first call.
    bool serverRuns() const;
    // Hands `text` to the server, titled with the program's name, with its icon (by name, and
    // the picture itself for a desktop whose theme lacks it) and launcher, urgent (critical) for
    // a warning and normal otherwise. With `replaces` the notice shown under that id is updated
    // in place. It shows for `expireMs` (0: until it is closed). `shown` gets the id the server
    // gave it (0 when it took none). Never waits for the answer.
    void send(const QString& text, NoticeLevel level, quint32 replaces = 0,
              qint32 expireMs = DefaultExpireMs, std::function<void(quint32)> shown = {});
    // Takes the notice with this id off the screen.
    void close(quint32 id);

    static constexpr qint32 DefaultExpireMs = 10000;

signals:
    // The notice with this id left the screen: it expired, or the user or the panel closed it.
    void closed(quint32 id);
    // serverRuns() has changed.
    void serverChanged(bool runs);
    // No server got `text` (the bus named one it could not start): the notice must go another
    // way. A server that had it and failed does not hand it back: it may have shown it.
    void refused(const QString& text, quillon::NoticeLevel level);

private:
    Q_SLOT void onNotificationClosed(uint id, uint reason);
    void followServer();
    void followConnection();

    struct Bus;
    std::unique_ptr<Bus> bus_;
};

} // namespace quillon
