#include "platform/local_socket.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <algorithm>
#include <limits>
#include <utility>

namespace quillon {
namespace {

// Qt's waits take milliseconds as an int; -1 (a deadline that never comes) waits for ever.
int remainingMs(QDeadlineTimer deadline)
{
    return int(std::min<qint64>(deadline.remainingTime(), std::numeric_limits<int>::max()));
}

} // namespace

// ---- A connection: Qt's socket over the pipe ----------------------------------------------

struct LocalConnection::Private
{
    QLocalSocket* socket = nullptr;
    bool closed = false;
};

LocalConnection::LocalConnection(std::unique_ptr<Private> d, QObject* parent)
    : QObject(parent), d_(std::move(d))
{
    d_->socket->setParent(this);
    connect(d_->socket, &QLocalSocket::readyRead, this, &LocalConnection::readyRead);
    connect(d_->socket, &QLocalSocket::disconnected, this, [this] {
        if (!std::exchange(d_->closed, true))
            emit disconnected();
    });
}

LocalConnection::~LocalConnection() = default;

QByteArray LocalConnection::read(qsizetype maxBytes)
{
    return d_->socket->read(maxBytes);
}

qsizetype LocalConnection::bytesAvailable() const
{
    return d_->socket->bytesAvailable();
}

void LocalConnection::write(QByteArrayView bytes)
{
    d_->socket->write(bytes.data(), bytes.size());
}

void LocalConnection::closeAfterWriting()
{
    d_->socket->flush();
    d_->socket->disconnectFromServer();
}

void LocalConnection::abort()
{
    d_->socket->abort();
}

// ---- The listener: a pipe only this user may open ------------------------------------------

struct LocalListener::Private
{
    QLocalServer* server = nullptr;
};

LocalListener::LocalListener(QObject* parent) : QObject(parent), d_(std::make_unique<Private>())
{
    d_->server = new QLocalServer(this);
    d_->server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(d_->server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = d_->server->nextPendingConnection()) {
            auto d = std::make_unique<LocalConnection::Private>();
            d->socket = socket;
            emit connected(new LocalConnection(std::move(d), this));
        }
    });
}

LocalListener::~LocalListener() = default;

std::optional<QString> LocalListener::listen(const QString& name)
{
    d_->server->close();
    QLocalServer::removeServer(name);
    if (d_->server->listen(name))
        return std::nullopt;
    return d_->server->errorString();
}

// ---- The client ---------------------------------------------------------------------------

struct LocalClient::Private
{
    QLocalSocket socket;
};

LocalClient::LocalClient() : d_(std::make_unique<Private>()) {}

LocalClient::~LocalClient() = default;

bool LocalClient::connectTo(const QString& name, QDeadlineTimer deadline)
{
    d_->socket.connectToServer(name);
    return d_->socket.waitForConnected(remainingMs(deadline));
}

bool LocalClient::writeAll(QByteArrayView bytes, QDeadlineTimer deadline)
{
    d_->socket.write(bytes.data(), bytes.size());
    while (d_->socket.bytesToWrite() > 0) {
        if (!d_->socket.waitForBytesWritten(remainingMs(deadline)))
            return false;
    }
    return true;
}

QByteArray LocalClient::readSome(qsizetype maxBytes, QDeadlineTimer deadline)
{
    if (d_->socket.bytesAvailable() == 0 && !d_->socket.waitForReadyRead(remainingMs(deadline)))
        return {};
    return d_->socket.read(maxBytes);
}

bool LocalClient::waitForClose(QDeadlineTimer deadline)
{
    return d_->socket.state() == QLocalSocket::UnconnectedState ||
           d_->socket.waitForDisconnected(remainingMs(deadline));
}

} // namespace quillon
