/*
 * Moves bytes between a non-blocking stream socket and two byte arrays, driven by socket notifiers
 * on the event loop. Arriving bytes gather in `received` until read() takes them; write() queues
 * in `unsent` and sends at once, leaving the write notifier to finish what the socket would not
 * take. A full `received` switches reading off, so the peer is held back by the kernel's buffers.
 * Private::close() emits disconnected() at most once, as `fd` is -1 afterwards.
 */
#include "platform/local_socket_limits.h"
#include "platform/local_socket_posix.h"

#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>

namespace quillon {

using local_socket::ChunkBytes;
using local_socket::ReadBufferLimit;

void LocalConnection::Private::receive()
{
    const QPointer<LocalConnection> alive(q);
    const qsizetype before = received.size();
    bool ended = false;
    while (received.size() < ReadBufferLimit) {
        char chunk[ChunkBytes];
        // With 10 bytes of room left, at most 10 are asked for, so `received` never passes
        // ReadBufferLimit.
        const qsizetype room = std::min(ChunkBytes, ReadBufferLimit - received.size());
        const ssize_t got = ::recv(fd, chunk, std::size_t(room), 0);
        if (got > 0) {
            received.append(chunk, qsizetype(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the peer's orderly end; EAGAIN only means the socket is drained for now.
        ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    // A full buffer: nothing more is taken until read() makes room.
    if (!ended && received.size() >= ReadBufferLimit)
        readable->setEnabled(false);
    // Told before any close(), which leaves `received` alone: the last bytes stay readable after
    // the end.
    if (received.size() > before)
        emit q->readyRead();
    if (ended && alive) // the reader may have closed or deleted it meanwhile
        close();
}

void LocalConnection::Private::send()
{
    while (!unsent.isEmpty()) {
        const ssize_t sent =
            ::send(fd, unsent.constData(), std::size_t(unsent.size()), MSG_NOSIGNAL);
        if (sent >= 0) {
            // A send may be partial: of 1000 bytes with 300 taken, 700 stay for the next round.
            unsent.remove(0, qsizetype(sent));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            writable->setEnabled(true);
            return;
        }
        // The peer is gone, and with it whoever would have read the rest.
        close();
        return;
    }
    // An idle socket is nearly always writable, so a notifier left on would keep firing.
    writable->setEnabled(false);
    if (closeWhenSent)
        close();
}

void LocalConnection::Private::close()
{
    if (fd < 0)
        return;
    // A notifier may be the one whose signal runs now: it goes from the event loop.
    for (QSocketNotifier* notifier : {readable, writable}) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    readable = writable = nullptr;
    ::close(fd);
    fd = -1;
    unsent.clear();
    // Last, because a slot may delete the connection.
    emit q->disconnected();
}

LocalConnection::LocalConnection(std::unique_ptr<Private> d, QObject* parent)
    : QObject(parent), d_(std::move(d))
{
    d_->q = this;
    d_->readable = new QSocketNotifier(d_->fd, QSocketNotifier::Read, this);
    d_->writable = new QSocketNotifier(d_->fd, QSocketNotifier::Write, this);
    d_->writable->setEnabled(false);
    connect(d_->readable, &QSocketNotifier::activated, this, [this] { d_->receive(); });
    connect(d_->writable, &QSocketNotifier::activated, this, [this] { d_->send(); });
}

// Emits no disconnected(), unlike close().
LocalConnection::~LocalConnection()
{
    if (d_->fd < 0)
        return;
    d_->readable->setEnabled(false);
    d_->writable->setEnabled(false);
    // A last try for what is still queued (the answer to Quit, when the panel ends at once).
    if (!d_->unsent.isEmpty())
        ::send(d_->fd, d_->unsent.constData(), std::size_t(d_->unsent.size()),
               MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(d_->fd);
}

QByteArray LocalConnection::read(qsizetype maxBytes)
{
    QByteArray taken = d_->received.first(std::min(maxBytes, d_->received.size()));
    d_->received.remove(0, taken.size());
    // After close() `readable` is null, hence the check of `fd` first.
    if (d_->fd >= 0 && d_->received.size() < ReadBufferLimit)
        d_->readable->setEnabled(true);
    return taken;
}

qsizetype LocalConnection::bytesAvailable() const
{
    return d_->received.size();
}

void LocalConnection::write(QByteArrayView bytes)
{
    if (d_->fd < 0 || d_->closeWhenSent)
        return;
    d_->unsent.append(bytes);
    // A failed send closes here, so disconnected() can come before write() returns.
    d_->send();
}

void LocalConnection::closeAfterWriting()
{
    if (d_->fd < 0)
        return;
    // From here write() drops new bytes, and send() closes once the queue is empty.
    d_->closeWhenSent = true;
    if (d_->unsent.isEmpty())
        d_->close();
}

void LocalConnection::abort()
{
    d_->unsent.clear();
    d_->close();
}

} // namespace quillon
