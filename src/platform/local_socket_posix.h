#pragma once
// What the POSIX files of the local socket share: the socket file's address, a descriptor that
// closes itself, and an accepted connection's state, which the listener makes and the connection
// drives.

#include "platform/local_socket.h"

#include <QByteArray>
#include <QString>

#include <cstring>
#include <utility>
#include <variant>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class QSocketNotifier;

namespace quillon {
namespace local_socket {

// The socket address of `name`, or why there is none. A path longer than sun_path holds is
// refused, never cut: a cut one would be another file.
std::variant<sockaddr_un, QString> addressOf(const QString& name);

inline const sockaddr* asSocketAddress(const sockaddr_un& address)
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

} // namespace local_socket

// An accepted connection: its descriptor and what goes in and out, driven by two notifiers.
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
    void receive();
    // Sends what the peer takes now; the write notifier brings the rest.
    void send();
    void close();
};

} // namespace quillon
