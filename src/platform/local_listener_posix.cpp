#include "platform/local_socket_limits.h"
#include "platform/local_socket_posix.h"
#include "platform/system_error_posix.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

namespace quillon {
namespace {

Q_LOGGING_CATEGORY(lcSocket, "quillon.socket")

using namespace local_socket;

constexpr int Backlog = 8;
constexpr mode_t OwnerOnly = 0600;

} // namespace

// The listener: a Unix socket file only its owner may open, every peer's user checked.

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
    // Made under a name beside the real one and moved into place once it listens: whoever finds
    // the name finds a socket that accepts. Between bind() and listen() a connection would be
    // refused, and a second launch would take the panel for gone. Where the name beside it is too
    // long for a socket, the socket is made in place.
    const QString stagingName = name + QStringLiteral(".new");
    const auto stagingAddress = addressOf(stagingName);
    const bool staged = std::holds_alternative<sockaddr_un>(stagingAddress);
    const QByteArray madePath = staged ? QFile::encodeName(stagingName) : path;

    Descriptor listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listening.get() < 0)
        return QStringLiteral("cannot make a socket: %1").arg(systemErrorText(errno));
    // The file bind() makes takes the socket's mode: owner only from its first moment, whatever
    // the umask.
    if (::fchmod(listening.get(), OwnerOnly) != 0)
        return QStringLiteral("cannot restrict the socket to its owner: %1")
            .arg(systemErrorText(errno));

    // A socket file under either name is a panel's that was killed (only the holder of the
    // single-instance lock listens): it would keep the name taken. Anything else is not ours to
    // remove. The one under the real name is replaced by the move, or removed when made in place.
    for (const QByteArray& taken : {path, madePath}) {
        struct stat existing
        {
        };
        if (::lstat(taken.constData(), &existing) != 0)
            continue;
        const QString takenName = QFile::decodeName(taken);
        if (!S_ISSOCK(existing.st_mode))
            return QStringLiteral("%1 exists and is not a socket; it is left as it is")
                .arg(takenName);
        if (taken == madePath && ::unlink(taken.constData()) != 0)
            return QStringLiteral("cannot remove the old socket %1: %2")
                .arg(takenName, systemErrorText(errno));
    }

    const sockaddr_un& bound = std::get<sockaddr_un>(staged ? stagingAddress : address);
    if (::bind(listening.get(), asSocketAddress(bound), sizeof bound) != 0)
        return QStringLiteral("cannot make the socket %1: %2")
            .arg(QFile::decodeName(madePath), systemErrorText(errno));
    // Checked on the file itself: an odd umask may have taken the owner's bits too, and a
    // system that ignores the socket's own mode would have made it with the umask's.
    struct stat made
    {
    };
    if (::lstat(madePath.constData(), &made) == 0 && S_ISSOCK(made.st_mode) &&
        (made.st_mode & 07777) != OwnerOnly && ::chmod(madePath.constData(), OwnerOnly) == 0)
        ::lstat(madePath.constData(), &made);
    if (!S_ISSOCK(made.st_mode) || (made.st_mode & 07777) != OwnerOnly ||
        made.st_uid != ::geteuid()) {
        ::unlink(madePath.constData());
        return QStringLiteral("the socket %1 cannot be made reachable by its owner alone")
            .arg(name);
    }
    if (::listen(listening.get(), Backlog) != 0) {
        const int error = errno;
        ::unlink(madePath.constData());
        return QStringLiteral("cannot listen on %1: %2").arg(name, systemErrorText(error));
    }
    // The move keeps the file itself (its mode, owner and inode) and replaces an old socket.
    if (staged && ::rename(madePath.constData(), path.constData()) != 0) {
        const int error = errno;
        ::unlink(madePath.constData());
        return QStringLiteral("cannot put the socket in place as %1: %2")
            .arg(name, systemErrorText(error));
    }

    d_->fd = listening.release();
    d_->path = path;
    d_->device = made.st_dev;
    d_->inode = made.st_ino;
    d_->incoming = new QSocketNotifier(d_->fd, QSocketNotifier::Read, this);
    connect(d_->incoming, &QSocketNotifier::activated, this, [this] { d_->acceptAll(); });
    return std::nullopt;
}

} // namespace quillon
