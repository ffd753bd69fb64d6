/*
 * Presents a socket to httplib as a stream with read-ahead and time-outs. Small reads are served
 * from the part of buffer_ between begin_ and end_, which one receive refills once it is empty;
 * writes go straight to the socket. The stream does not close the socket: the connection loop
 * closes it or hands it on.
 */
#include "connection_stream.h"

#include <algorithm>
#include <cstring>

namespace quillon::botsim {

ConnectionStream::ConnectionStream(SocketHandle socket, std::chrono::milliseconds readTimeout,
                                   std::chrono::milliseconds writeTimeout)
    : socket_(socket), readTimeout_(readTimeout), writeTimeout_(writeTimeout)
{
}

bool ConnectionStream::is_readable() const
{
    // Buffered bytes have already left the socket, so waiting on the socket alone could time out
    // with a request at hand.
    return hasBufferedBytes() || waitForSocket(socket_, false, readTimeout_) == Readiness::Ready;
}

bool ConnectionStream::is_writable() const
{
    return waitForSocket(socket_, true, writeTimeout_) == Readiness::Ready;
}

ssize_t ConnectionStream::read(char* ptr, size_t size)
{
    // Buffered bytes go out first, even to a large read, or the data would arrive out of order.
    if (!hasBufferedBytes()) {
        if (size >= buffer_.size()) // large reads (a body) go straight to the caller
            return is_readable() ? static_cast<ssize_t>(receiveSome(socket_, ptr, size)) : -1;
        if (!is_readable())
            return -1;
        const long long count = receiveSome(socket_, buffer_.data(), buffer_.size());
        // A hang-up (0) or a failure (negative) is passed on, and the buffer stays empty.
        if (count <= 0)
            return static_cast<ssize_t>(count);
        begin_ = 0;
        end_ = static_cast<size_t>(count);
    }
    // After a receive of 300 bytes, a 1-byte read leaves 299; a read of 500 then returns those 299
    // without waiting for more.
    const size_t count = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_.data() + begin_, count);
    begin_ += count;
    return static_cast<ssize_t>(count);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size)
{
    if (!is_writable())
        return -1;
    return static_cast<ssize_t>(sendSome(socket_, ptr, size));
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    const SocketAddress address = socketAddress(socket_, true);
    ip = address.ip;
    port = address.port;
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    const SocketAddress address = socketAddress(socket_, false);
    ip = address.ip;
    port = address.port;
}

socket_t ConnectionStream::socket() const
{
    return static_cast<socket_t>(socket_);
}

} // namespace quillon::botsim
