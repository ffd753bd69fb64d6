#include "platform/local_socket.h"

#include "platform/system_error_posix.h"

#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <variant>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quillon {
namespace {

Q_LOGGING_CATEGORY(lcSocket, "quillon.socket")

// What a connection keeps unread before it stops taking more from its peer: a peer that floods
// the socket cannot swamp the panel's memory.
constexpr qsizetype ReadBufferLimit = 64 * 1024;
constexpr qsizetype ChunkBytes = 4096;
constexpr int Backlog = 8;
constexpr mode_t OwnerOnly = 0600;
// Connections served at once; one more is closed as soon as it is taken. A second launch asks
// one thing and goes: more at once than this is a flood, not a user.
constexpr int MaxOpenConnections = 8;
// When a connection cannot be taken (no descriptor left), the listener stops looking for a while
// instead of being woken for the same waiting connection again and again; longer each time.
constexpr int FirstBackoffMs = 100;
constexpr int LongestBackoffMs = 1000;

// The socket address of `name`, or why there is none. A path longer than sun_path holds is
// refused, never cut: a cut one would be another file.
std::variant<sockaddr_un, QString> addressOf(const QString& name)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    if (path.isEmpty())
        return QStringLiteral("a local socket needs a path");
    if (path.contains('\0'))
        return QStringLiteral("a local socket's path cannot hold a NUL character");
    if (std::size_t(path.size()) >= sizeof address.sun_path)
        return QStringLiteral("the path %1 is %2 bytes long; a local socket's holds at most %3")
            .arg(name)
            .arg(path.size())
            .arg(sizeof address.sun_path - 1);
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    return address;
}

const sockaddr* asSocketAddress(const sockaddr_un& address)
{
    return reinterpret_cast<const sockaddr*>(&address);
}

// Closes the descriptor it holds unless released.
class Descriptor
{
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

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

// ---- A connection -------------------------------------------------------------------------

struct LocalConnection::Private
{
    LocalConnection* q = nullptr;
    int fd = -1;
    QSocketNotifier* readable = nullptr;
    QSocketNotifier* writable = nullptr;
    QByteArray received;
    QByteArray unsent;
    bool closeWhenSent = false;

    // Takes what the peer sent, up to the buffer's limit, and learns of its end.
    void receive()
    {
        const QPointer<LocalConnection> alive(q);
        const qsizetype before = received.size();
        bool ended = false;
        while (received.size() < ReadBufferLimit) {
            char chunk[ChunkBytes];
            const qsizetype room = std::min(ChunkBytes, ReadBufferLimit - received.size());
            const ssize_t got = ::recv(fd, chunk, std::size_t(room), 0);
            if (got > 0) {
                received.append(chunk, qsizetype(got));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
        // A full buffer: nothing more is taken until read() makes room.
        if (!ended && received.size() >= ReadBufferLimit)
            readable->setEnabled(false);
        if (received.size() > before)
            emit q->readyRead();
        if (ended && alive) // the reader may have closed or deleted it meanwhile
            close();
    }

    // Sends what the peer takes now; the write notifier brings the rest.
    void send()
    {
        while (!unsent.isEmpty()) {
            const ssize_t sent =
                ::send(fd, unsent.constData(), std::size_t(unsent.size()), MSG_NOSIGNAL);
            if (sent >= 0) {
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
        writable->setEnabled(false);
        if (closeWhenSent)
            close();
    }

    void close()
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
        emit q->disconnected();
    }
};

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
    d_->send();
}

void LocalConnection::closeAfterWriting()
{
    if (d_->fd < 0)
        return;
    d_->closeWhenSent = true;
    if (d_->unsent.isEmpty())
        d_->close();
}

void LocalConnection::abort()
{
    d_->unsent.clear();
    d_->close();
}

// ---- The listener -------------------------------------------------------------------------

struct LocalListener::Private
{
    LocalListener* q = nullptr;
    int fd = -1;
    QSocketNotifier* incoming = nullptr;
    QByteArray path;
    // The socket file this listener made: only that one is removed at the end.
    dev_t device = 0;
    ino_t inode = 0;
    QSet<QObject*> open; // the connections not yet closed
    int backoffMs = 0;   // 0 while connections are taken as they come
    QTimer retry;

    void acceptAll()
    {
        for (;;) {
            const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (peer < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    backOff(errno);
                return;
            }
            Descriptor connection(peer);
            if (backoffMs > 0) {
                backoffMs = 0;
                qCInfo(lcSocket) << "taking connections again";
            }
            if (open.size() >= MaxOpenConnections)
                continue; // closed at once: the asker sees the end of the connection
            // The file's mode keeps other users out; this makes sure, whatever the file became.
            ucred credentials{};
            socklen_t size = sizeof credentials;
            if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
                qCWarning(lcSocket)
                    << "refused a connection whose user is unknown:" << systemErrorText(errno);
                continue;
            }
            if (credentials.uid != ::getuid()) {
                qCWarning(lcSocket) << "refused a connection from another user, uid"
                                    << credentials.uid << "pid" << credentials.pid;
                continue;
            }
            auto d = std::make_unique<LocalConnection::Private>();
            d->fd = connection.release();
            auto* made = new LocalConnection(std::move(d), q);
            open.insert(made);
            const auto forget = [this, made] { open.remove(made); };
            QObject::connect(made, &LocalConnection::disconnected, q, forget);
            QObject::connect(made, &QObject::destroyed, q, forget);
            emit q->connected(made);
        }
    }

    // Said once when it begins, however long it lasts: a flood must not flood the log too.
    void backOff(int error)
    {
        if (backoffMs == 0)
            qCWarning(lcSocket).noquote() << "cannot take a connection:" << systemErrorText(error)
                                          << "- waiting a moment and trying again";
        backoffMs = backoffMs == 0 ? FirstBackoffMs : std::min(2 * backoffMs, LongestBackoffMs);
        incoming->setEnabled(false);
        retry.start(backoffMs);
    }

    void retryNow()
    {
        if (fd < 0)
            return;
        incoming->setEnabled(true);
        acceptAll();
    }

    void stop()
    {
        if (fd < 0)
            return;
        retry.stop();
        backoffMs = 0;
        delete incoming;
        incoming = nullptr;
        // Removed only while it is still ours: another process may have taken the name since.
        struct stat now
        {
        };
        if (::lstat(path.constData(), &now) == 0 && now.st_dev == device && now.st_ino == inode)
            ::unlink(path.constData());
        ::close(fd);
        fd = -1;
    }
};

LocalListener::LocalListener(QObject* parent) : QObject(parent), d_(std::make_unique<Private>())
{
    d_->q = this;
    d_->retry.setSingleShot(true);
    connect(&d_->retry, &QTimer::timeout, this, [this] { d_->retryNow(); });
}

LocalListener::~LocalListener()
{
    d_->stop();
}

std::optional<QString> LocalListener::listen(const QString& name)
{
    d_->stop();
    const auto address = addressOf(name);
    if (const auto* why = std::get_if<QString>(&address))
        return *why;
    const QByteArray path = QFile::encodeName(name);

    Descriptor listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listening.get() < 0)
        return QStringLiteral("cannot make a socket: %1").arg(systemErrorText(errno));
    // The file bind() makes takes the socket's mode: owner only from its first moment, whatever
    // the umask.
    if (::fchmod(listening.get(), OwnerOnly) != 0)
        return QStringLiteral("cannot restrict the socket to its owner: %1")
            .arg(systemErrorText(errno));

    struct stat existing
    {
    };
    if (::lstat(path.constData(), &existing) == 0) {
        // A socket file here is a panel's that was killed (only the holder of the single-instance
        // lock listens): it would keep the name taken. Anything else is not ours to remove.
        if (!S_ISSOCK(existing.st_mode))
            return QStringLiteral("%1 exists and is not a socket; it is left as it is").arg(name);
        if (::unlink(path.constData()) != 0)
            return QStringLiteral("cannot remove the old socket %1: %2")
                .arg(name, systemErrorText(errno));
    }

    const sockaddr_un& bound = std::get<sockaddr_un>(address);
    if (::bind(listening.get(), asSocketAddress(bound), sizeof bound) != 0)
        return QStringLiteral("cannot make the socket %1: %2").arg(name, systemErrorText(errno));
    // Checked on the file itself: an odd umask may have taken the owner's bits too, and a
    // system that ignores the socket's own mode would have made it with the umask's.
    struct stat made
    {
    };
    if (::lstat(path.constData(), &made) == 0 && S_ISSOCK(made.st_mode) &&
        (made.st_mode & 07777) != OwnerOnly && ::chmod(path.constData(), OwnerOnly) == 0)
        ::lstat(path.constData(), &made);
    if (!S_ISSOCK(made.st_mode) || (made.st_mode & 07777) != OwnerOnly ||
        made.st_uid != ::geteuid()) {
        ::unlink(path.constData());
        return QStringLiteral("the socket %1 cannot be made reachable by its owner alone")
            .arg(name);
    }
    if (::listen(listening.get(), Backlog) != 0) {
        const int error = errno;
        ::unlink(path.constData());
        return QStringLiteral("cannot listen on %1: %2").arg(name, systemErrorText(error));
    }

    d_->fd = listening.release();
    d_->path = path;
    d_->device = made.st_dev;
    d_->inode = made.st_ino;
    d_->incoming = new QSocketNotifier(d_->fd, QSocketNotifier::Read, this);
    connect(d_->incoming, &QSocketNotifier::activated, this, [this] { d_->acceptAll(); });
    return std::nullopt;
}

// ---- The client ---------------------------------------------------------------------------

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
