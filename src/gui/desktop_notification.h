#pragma once
// The desktop's notification server, spoken to directly. One file per OS: on Linux
// org.freedesktop.Notifications over the session bus, followed as it comes and goes; Windows has
// no such server (the taskbar's balloon is the way there), so its server never runs.

#include "core/bot_supervisor.h"

#include <QObject>
#include <QString>

#include <memory>

namespace quillon {

class DesktopNotification final : public QObject
{
    Q_OBJECT
public:
    // Follows the server on the user's session bus, or on the bus at `busAddress` when one is
    // given (tests bring their own). Asks the bus without waiting: until it has answered, no
    // server is taken to run.
    explicit DesktopNotification(const QString& busAddress = {}, QObject* parent = nullptr);
    ~DesktopNotification() override;

    // Whether a server runs, or the bus starts one on the first call.
    bool serverRuns() const;
    // Hands `text` to the server, titled with the program's name, with its icon and launcher,
    // urgent (critical) for a warning and normal otherwise. Never waits for the answer.
    void send(const QString& text, NoticeLevel level);

signals:
    // serverRuns() has changed.
    void serverChanged(bool runs);
    // No server got `text` (the bus named one it could not start): the notice must go another
    // way. A server that had it and failed does not hand it back: it may have shown it.
    void refused(const QString& text, quillon::NoticeLevel level);

private:
    struct Bus;
    std::unique_ptr<Bus> bus_;
};

} // namespace quillon
