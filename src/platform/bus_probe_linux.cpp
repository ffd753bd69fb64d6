#include "platform/bus_probe_linux.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quillon {
namespace {

// One entry's socket address; false when the entry is not a Unix socket this can dial.
bool socketAddress(const QString& entry, sockaddr_un* out, socklen_t* length)
{
    const qsizetype colon = entry.indexOf(QLatin1Char(':'));
    if (colon < 0 || entry.left(colon) != QLatin1String("unix"))
        return false;
    QByteArray path;
    bool abstract = false;
    for (const QString& pair : entry.mid(colon + 1).split(QLatin1Char(','))) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        const QString key = pair.left(equals);
        // Values are percent-escaped in D-Bus addresses.
        const QByteArray value = QByteArray::fromPercentEncoding(pair.mid(equals + 1).toUtf8());
        if (key == QLatin1String("path")) {
            path = value;
        } else if (key == QLatin1String("abstract")) {
            path = value;
            abstract = true;
        }
    }
    // The path, its leading NUL for an abstract name, and room for none past the field.
    if (path.isEmpty() || path.size() + 1 > static_cast<qsizetype>(sizeof out->sun_path))
        return false;
    std::memset(out, 0, sizeof *out);
    out->sun_family = AF_UNIX;
    std::memcpy(out->sun_path + (abstract ? 1 : 0), path.constData(), path.size());
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) +
                                      path.size() + (abstract ? 0 : 1));
    return true;
}

// Waits for `events` on `fd` until the deadline; false when it passes first.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd watched{fd, events, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(deadline.remainingTime()));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

BusAnswer askSocket(const sockaddr_un& address, socklen_t length, const QDeadlineTimer& deadline)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return BusAnswer::Absent;
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN)
            return BusAnswer::Absent;
        if (!waitFor(fd, POLLOUT, deadline))
            return BusAnswer::Silent;
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return BusAnswer::Absent;
    }
    // The credentials byte, then the first line of the EXTERNAL mechanism: the bus answers
    // "OK <guid>" or "REJECTED ..." at once; either says it is alive.
    const QByteArray hello =
        QByteArray(1, '\0') + "AUTH EXTERNAL " + QByteArray::number(::getuid()).toHex() + "\r\n";
    if (::send(fd, hello.constData(), static_cast<size_t>(hello.size()), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(hello.size()))
        return BusAnswer::Absent; // a connection that failed at once: nothing there serves
    if (!waitFor(fd, POLLIN, deadline))
        return BusAnswer::Silent;
    char reply[64];
    const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
    return got > 0 ? BusAnswer::Answers : BusAnswer::Absent;
}

} // namespace

BusAnswer askBus(const QString& address, std::chrono::milliseconds bound)
{
    const QDeadlineTimer deadline(bound);
    bool dialable = false;
    for (const QString& entry : address.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        sockaddr_un socket{};
        socklen_t length = 0;
        if (!socketAddress(entry, &socket, &length)) {
            dialable = dialable || entry.contains(QLatin1Char(':'));
            continue;
        }
        // Only the first socket is asked: it is the one libdbus would use.
        return askSocket(socket, length, deadline);
    }
    return dialable ? BusAnswer::Answers : BusAnswer::Absent;
}

} // namespace quillon
