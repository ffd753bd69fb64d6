#pragma once
// The running panel's end of the control channel: a second launch of the program connects,
// asks for one thing and reads the answer.

#include "launch/control_message.h"

#include <QObject>
#include <QString>

#include <functional>

namespace quillon {

class LocalConnection;
class LocalListener;

class ControlServer final : public QObject
{
    Q_OBJECT
public:
    // Carries out a request other than Status and calls `done` once it is done (Start once the
    // bot is launched, Stop once it has ended): only then is the asker told. Show comes with the
    // asker's activation token (empty when it had none).
    using Handler = std::function<void(ControlCommand command, const QByteArray& activationToken,
                                       std::function<void()> done)>;

    // `status` is asked for the answer to --status; `carryOut` does the other requests.
    ControlServer(std::function<PanelStatus()> status, Handler carryOut, QObject* parent = nullptr);
    ~ControlServer() override;

    // Listens on `name`, reachable by this user only. False (and a log line) when it cannot:
    // the panel runs on, only a second launch cannot reach it.
    bool listen(const QString& name);

private:
    void accept(LocalConnection* connection);
    void read(LocalConnection* connection);
    void answer(LocalConnection* connection, ControlCommand command,
                const QByteArray& activationToken);

    std::function<PanelStatus()> status_;
    Handler carryOut_;
    LocalListener* listener_;
};

} // namespace quillon
