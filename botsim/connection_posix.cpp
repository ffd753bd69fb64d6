/*
 * Wraps the POSIX socket calls that the connection loop and its stream need: waiting, one receive
 * or send, closing, and looking up an address. Nothing is kept between calls; the handle is cast
 * back to a file descriptor each time. Waits, receives and sends interrupted by a signal are
 * repeated, so callers never see EINTR as a failure.
 */
#include "connection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillon::botsim {

Readiness waitForSocket(SocketHandle socket, bool forWriting, std::chrono::milliseconds wait)
{
    pollfd entry{static_cast<int>(socket), static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    int result = 0;
    do {
        // A repeat after a signal waits the full time again, not just the remainder.
        result = poll(&entry, 1, static_cast<int>(wait.count()));
    } while (result < 0 && errno == EINTR);
    if (result == 0)
        return Readiness::TimedOut;
    // poll reports a descriptor that is not open through POLLNVAL with a positive result, so
    // testing the result alone would miss it.
    if (result < 0 || (entry.revents & POLLNVAL) != 0)
        return Readiness::Failed;
    // A reader learns of a hang-up from the read itself; a writer cannot write any more.
    if (forWriting && (entry.revents & (POLLERR | POLLHUP)) != 0)
        return Readiness::Failed;
    return Readiness::Ready;
}

long long receiveSome(SocketHandle socket, char* buffer, std::size_t size)
{
    ssize_t count = 0;
    do {
        count = recv(static_cast<int>(socket), buffer, size, 0);
    } while (count < 0 && errno == EINTR);
    return count;
}

long long sendSome(SocketHandle socket, const char* data, std::size_t size)
{
    ssize_t count = 0;
    do {
        // MSG_NOSIGNAL: a client gone mid-reply is an error here, not a SIGPIPE.
        count = send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
    } while (count < 0 && errno == EINTR);
    // The count can be smaller than size; sending the rest is up to the caller.
    return count;
}

void closeConnection(SocketHandle socket)
{
    // shutdown ends the connection itself, even if another descriptor still refers to it. After
    // close the number may be given to a new connection, so the handle must not be used again.
    shutdown(static_cast<int>(socket), SHUT_RDWR);
    close(static_cast<int>(socket));
}

SocketAddress socketAddress(SocketHandle socket, bool peer)
{
    // Large enough and suitably aligned for both IPv4 and IPv6 addresses; the family filled in
    // decides which one it is read as.
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    const int result = peer ? getpeername(static_cast<int>(socket), address, &length)
                            : getsockname(static_cast<int>(socket), address, &length);
    SocketAddress found;
    // On failure the caller gets an empty ip and port 0.
    if (result != 0)
        return found;
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        // Ports are stored in network byte order: 8080 is 0x1F90, which a little-endian machine
        // would read as 0x901F, or 36895, without ntohs.
        found.port = ntohs(v4->sin_port);
    } else if (storage.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        found.port = ntohs(v6->sin6_port);
    }
    found.ip = text;
    return found;
}

} // namespace quillon::botsim
