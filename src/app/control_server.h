#pragma once
// The running panel's end of the control channel: a second launch of the program connects,
// asks for one thing and reads the answer.

#include "app/control_message.h"

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace quillon {

class ControlServer final : public QObject
{
    Q_OBJECT
public:
    // Carries out a request other than Status and calls `done` once it is done (Start once the
    // bot is launched, Stop once it has ended): only then is the asker told.
    using Handler = std::function<void(ControlCommand command, std::function<void()> done)>;

    // `status` is asked for the answer to --status; `carryOut` does the other requests.
    ControlServer(std::function<PanelStatus()> status, Handler carryOut,
                  QObject* parent = nullptr);
    ~ControlServer() override;

    // Listens on `name`, reachable by this user only. False (and a log line) when it cannot:
    // the panel runs on, only a second launch cannot reach it.
    bool listen(const QString& name);

private:
    void accept();
    void read(QLocalSocket* socket);
    void answer(QLocalSocket* socket, ControlCommand command);

    std::function<PanelStatus()> status_;
    Handler carryOut_;
    QLocalServer* server_;
};

} // namespace quillon
