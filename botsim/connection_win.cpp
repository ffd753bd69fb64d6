/*
 * Does the connection loop's socket work through Winsock: waiting, one receive or send, closing,
 * and looking up an address. It keeps no state and does not start Winsock, which must be
 * initialised before the first call. Failures come back as plain return values, without the
 * Winsock error code.
 */
#include "connection.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace quillon::botsim {

Readiness waitForSocket(SocketHandle socket, bool forWriting, std::chrono::milliseconds wait)
{
    WSAPOLLFD entry{static_cast<SOCKET>(socket), static_cast<SHORT>(forWriting ? POLLOUT : POLLIN),
                    0};
    const int result = WSAPoll(&entry, 1, static_cast<INT>(wait.count()));
    if (result == 0)
        return Readiness::TimedOut;
    // A handle that is not a valid socket can be reported in revents instead of as SOCKET_ERROR,
    // so both are tested.
    if (result == SOCKET_ERROR || (entry.revents & POLLNVAL) != 0)
        return Readiness::Failed;
    // A reader learns of a hang-up from the read itself; a writer cannot write any more.
    if (forWriting && (entry.revents & (POLLERR | POLLHUP)) != 0)
        return Readiness::Failed;
    return Readiness::Ready;
}

long long receiveSome(SocketHandle socket, char* buffer, std::size_t size)
{
    // Winsock takes the length as an int, so size must not exceed INT_MAX. SOCKET_ERROR is -1,
    // which fits the rule that a negative count means failure.
    return recv(static_cast<SOCKET>(socket), buffer, static_cast<int>(size), 0);
}

long long sendSome(SocketHandle socket, const char* data, std::size_t size)
{
    // Windows raises no signal for a client that is gone, so no flag is needed: the call just
    // returns SOCKET_ERROR.
    return send(static_cast<SOCKET>(socket), data, static_cast<int>(size), 0);
}

void closeConnection(SocketHandle socket)
{
    shutdown(static_cast<SOCKET>(socket), SD_BOTH);
    // A socket is not a C runtime file descriptor, so it takes closesocket to release it. The
    // handle value may be reused afterwards.
    closesocket(static_cast<SOCKET>(socket));
}

SocketAddress socketAddress(SocketHandle socket, bool peer)
{
    sockaddr_storage storage{};
    // Passed in as the room available and overwritten with the size used; Winsock wants a plain
    // int here.
    int length = sizeof storage;
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    const int result = peer ? getpeername(static_cast<SOCKET>(socket), address, &length)
                            : getsockname(static_cast<SOCKET>(socket), address, &length);
    SocketAddress found;
    if (result != 0)
        return found;
    // Starts out zeroed, so an address of another family yields an empty ip and port 0.
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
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
