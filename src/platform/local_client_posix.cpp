#include "platform/local_socket_limits.h"
#include "platform/local_socket_posix.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <poll.h>

namespace quillon {
namespace {

using namespace local_socket;

// Waits until `fd` is ready for `events` or the deadline passes; false on the deadline.
bool waitFor(int fd, short events, QDeadlineTimer deadline)
{
    for (;;) {
        pollfd watched{fd, events, 0};
        const qint64 remaining = deadline.remainingTime(); // -1: forever
        const int ready = ::poll(&watched, 1, int(std::min<qint64>(remaining, INT_MAX)));
        if (ready > 0)
            return true; // ready, or an error or hang-up the next call reports
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready == 0 && deadline.hasExpired())
            return false;
    }
}

} // namespace

// The client: blocking calls, each with its deadline, for a process with nothing else to do.

struct LocalClient::Private
{
    int fd = -1;
};

LocalClient::LocalClient() : d_(std::make_unique<Private>()) {}

LocalClient::~LocalClient()
{
    if (d_->fd >= 0)
        ::close(d_->fd);
}

bool LocalClient::connectTo(const QString& name, QDeadlineTimer deadline)
{
    const auto address = addressOf(name);
    if (!std::holds_alternative<sockaddr_un>(address))
        return false;
    Descriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.get() < 0)
        return false;
    // A listener whose backlog is full keeps a blocking connect waiting: the send time-out, which
    // a Unix socket's connect honours, ends that wait at the deadline.
    if (!deadline.isForever()) {
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0)
            return false;
        timeval limit{};
        limit.tv_sec = time_t(remaining / 1000);
        limit.tv_usec = suseconds_t((remaining % 1000) * 1000);
        if (::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0)
            return false;
    }
    const sockaddr_un& peer = std::get<sockaddr_un>(address);
    while (::connect(connection.get(), asSocketAddress(peer), sizeof peer) != 0) {
        if (errno == EISCONN)
            break; // an interrupted connect that went through all the same
        if (errno != EINTR || deadline.hasExpired())
            return false;
    }
    // From here every wait is a poll with the caller's deadline.
    const int flags = ::fcntl(connection.get(), F_GETFL);
    if (flags < 0 || ::fcntl(connection.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    d_->fd = connection.release();
    return true;
}

bool LocalClient::writeAll(QByteArrayView bytes, QDeadlineTimer deadline)
{
    if (d_->fd < 0)
        return false;
    while (!bytes.isEmpty()) {
        const ssize_t sent = ::send(d_->fd, bytes.data(), std::size_t(bytes.size()), MSG_NOSIGNAL);
        if (sent >= 0) {
            bytes = bytes.sliced(qsizetype(sent));
            continue;
        }
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(d_->fd, POLLOUT, deadline))
            return false;
    }
    return true;
}

QByteArray LocalClient::readSome(qsizetype maxBytes, QDeadlineTimer deadline)
{
    if (d_->fd < 0 || maxBytes <= 0)
        return {};
    QByteArray bytes(maxBytes, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::recv(d_->fd, bytes.data(), std::size_t(maxBytes), 0);
        if (got >= 0) {
            bytes.truncate(qsizetype(got)); // nothing: the peer has closed
            return bytes;
        }
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(d_->fd, POLLIN, deadline))
            return {};
    }
}

bool LocalClient::waitForClose(QDeadlineTimer deadline)
{
    if (d_->fd < 0)
        return true;
    for (;;) {
        char dropped[ChunkBytes];
        const ssize_t got = ::recv(d_->fd, dropped, sizeof dropped, 0);
        if (got == 0)
            return true;
        if (got > 0 || errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return true; // reset: closed all the same
        if (!waitFor(d_->fd, POLLIN, deadline))
            return false;
    }
}

} // namespace quillon
