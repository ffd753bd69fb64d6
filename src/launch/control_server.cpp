#include "launch/control_server.h"

#include "platform/local_socket.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QVariant>

namespace quillon {
namespace {

Q_LOGGING_CATEGORY(lcControl, "quillon.control")

// A client that connects and does not ask within this long is let go: it holds one of the few
// connections served at once.
constexpr int IdleLimitMs = 2000;

// What a connection has sent so far, and whether its one request was read.
const char* const BufferProperty = "quillonBuffer";
const char* const ReceivedProperty = "quillonReceived";

} // namespace

ControlServer::ControlServer(std::function<PanelStatus()> status, Handler carryOut, QObject* parent)
    : QObject(parent), status_(std::move(status)), carryOut_(std::move(carryOut)),
      listener_(new LocalListener(this))
{
    connect(listener_, &LocalListener::connected, this, &ControlServer::accept);
}

ControlServer::~ControlServer() = default;

bool ControlServer::listen(const QString& name)
{
    // Only the panel holding the single-instance lock gets here, so a socket left at this name
    // is a killed panel's: the listener replaces it.
    if (const std::optional<QString> failure = listener_->listen(name)) {
        qCWarning(lcControl).noquote() << "cannot listen for a second launch:" << *failure;
        return false;
    }
    qCInfo(lcControl) << "listening for a second launch";
    return true;
}

void ControlServer::accept(LocalConnection* connection)
{
    connect(connection, &LocalConnection::disconnected, connection, &QObject::deleteLater);
    connect(connection, &LocalConnection::readyRead, this,
            [this, connection] { read(connection); });
    QTimer::singleShot(IdleLimitMs, connection, [connection] {
        if (!connection->property(ReceivedProperty).toBool())
            connection->abort();
    });
    // Bytes may have come with the connection itself.
    if (connection->bytesAvailable() > 0)
        read(connection);
}

void ControlServer::read(LocalConnection* connection)
{
    if (connection->property(ReceivedProperty).toBool()) {
        // One request a connection; anything after it is dropped.
        connection->read(connection->bytesAvailable());
        return;
    }
    QByteArray received = connection->property(BufferProperty).toByteArray();
    // Never more than one byte past the limit is kept: that byte is what tells an oversized
    // request from one that fills it.
    received += connection->read(ControlMessageLimit + 1 - received.size());
    if (!controlMessageEnded(received)) {
        connection->setProperty(BufferProperty, received);
        return;
    }
    connection->setProperty(ReceivedProperty, true);
    connection->setProperty(BufferProperty, QVariant());
    const ControlRequest request = parseControlMessage(received);
    if (const auto* refusal = std::get_if<ControlRefusal>(&request)) {
        qCWarning(lcControl) << "ignored a request on the control channel:" << refusal->detail;
        connection->abort();
        return;
    }
    answer(connection, std::get<ControlCommand>(request), activationTokenIn(received));
}

void ControlServer::answer(LocalConnection* connection, ControlCommand command,
                           const QByteArray& activationToken)
{
    if (command == ControlCommand::Status) {
        // Not logged: a script may ask every few seconds, and the answer changes nothing.
        connection->write(statusReply(status_()));
        connection->closeAfterWriting();
        return;
    }
    if (activationToken.isEmpty())
        qCInfo(lcControl) << "a second launch asks:" << controlCommandName(command);
    else
        qCInfo(lcControl) << "a second launch asks:" << controlCommandName(command)
                          << "with an activation token";
    // Done first, then said: the asker's exit code means the panel did it.
    carryOut_(command, activationToken,
              [connection = QPointer<LocalConnection>(connection), command] {
                  if (!connection)
                      return; // the asker gave up waiting
                  connection->write(ControlDone);
                  // Quit ends the panel, and with it the connection: the asker waits for that.
                  if (command != ControlCommand::Quit)
                      connection->closeAfterWriting();
              });
}

} // namespace quillon
