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
    // `status` is asked for the answer to --status.
    explicit ControlServer(std::function<PanelStatus()> status, QObject* parent = nullptr);
    ~ControlServer() override;

    // Listens on `name`, reachable by this user only. False (and a log line) when it cannot:
    // the panel runs on, only a second launch cannot reach it.
    bool listen(const QString& name);

signals:
    // A request other than Status arrived. It is answered once the handlers return; after
    // Quit the connection stays open until the panel ends, which is what the asker waits for.
    void commandReceived(quillon::ControlCommand command);

private:
    void accept();
    void read(QLocalSocket* socket);
    void answer(QLocalSocket* socket, ControlCommand command);

    std::function<PanelStatus()> status_;
    QLocalServer* server_;
};

} // namespace quillon
