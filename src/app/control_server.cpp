#include "app/control_server.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QVariant>

namespace quillon {
namespace {

Q_LOGGING_CATEGORY(lcControl, "quillon.control")

// A client that connects and says nothing is let go after this long.
constexpr int IdleLimitMs = 5000;

// What a connection has sent so far, and whether its one request was read.
const char* const BufferProperty = "quillonBuffer";
const char* const ReceivedProperty = "quillonReceived";

} // namespace

ControlServer::ControlServer(std::function<PanelStatus()> status, Handler carryOut,
                             QObject* parent)
    : QObject(parent), status_(std::move(status)), carryOut_(std::move(carryOut)),
      server_(new QLocalServer(this))
{
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &ControlServer::accept);
}

ControlServer::~ControlServer() = default;

bool ControlServer::listen(const QString& name)
{
    // Only the panel holding the single-instance lock gets here, so a socket left at this name
    // is a killed panel's: it would otherwise keep the name taken.
    QLocalServer::removeServer(name);
    if (server_->listen(name)) {
        qCInfo(lcControl) << "listening for a second launch";
        return true;
    }
    qCWarning(lcControl) << "cannot listen for a second launch:" << server_->errorString();
    return false;
}

void ControlServer::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        QTimer::singleShot(IdleLimitMs, socket, [socket] {
            if (!socket->property(ReceivedProperty).toBool())
                socket->abort();
        });
        // Bytes may have come with the connection itself.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void ControlServer::read(QLocalSocket* socket)
{
    if (socket->property(ReceivedProperty).toBool()) {
        socket->readAll(); // one request a connection; anything after it is dropped
        return;
    }
    QByteArray received = socket->property(BufferProperty).toByteArray();
    // Never more than one byte past the limit is kept: that byte is what tells an oversized
    // request from one that fills it.
    received += socket->read(ControlMessageLimit + 1 - received.size());
    if (!controlMessageEnded(received)) {
        socket->setProperty(BufferProperty, received);
        return;
    }
    socket->setProperty(ReceivedProperty, true);
    socket->setProperty(BufferProperty, QVariant());
    const ControlRequest request = parseControlMessage(received);
    if (const auto* refusal = std::get_if<ControlRefusal>(&request)) {
        qCWarning(lcControl) << "ignored a request on the control channel:" << refusal->detail;
        socket->abort();
        return;
    }
    answer(socket, std::get<ControlCommand>(request));
}

void ControlServer::answer(QLocalSocket* socket, ControlCommand command)
{
    qCInfo(lcControl) << "a second launch asks:" << controlCommandName(command);
    if (command == ControlCommand::Status) {
        socket->write(statusReply(status_()));
        socket->flush();
        socket->disconnectFromServer();
        return;
    }
    // Done first, then said: the asker's exit code means the panel did it.
    carryOut_(command, [socket = QPointer<QLocalSocket>(socket), command] {
        if (!socket)
            return; // the asker gave up waiting
        socket->write(ControlDone);
        socket->flush();
        // Quit ends the panel, and with it the connection: the asker waits for that.
        if (command != ControlCommand::Quit)
            socket->disconnectFromServer();
    });
}

} // namespace quillon
