#pragma once
// One client connection as httplib reads and writes it, for the bot's own connection loop
// (bot_server.h): reads are buffered, each read and write waits at most its time-out.

#include "connection.h"

#include <httplib.h>

#include <array>
#include <chrono>

namespace quillon::botsim {

class ConnectionStream final : public httplib::Stream
{
public:
    ConnectionStream(SocketHandle socket, std::chrono::milliseconds readTimeout,
                     std::chrono::milliseconds writeTimeout);

    // Whether bytes of a next request are already here, read ahead with the last one.
    bool hasBufferedBytes() const { return begin_ < end_; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override;

private:
    SocketHandle socket_;
    std::chrono::milliseconds readTimeout_;
    std::chrono::milliseconds writeTimeout_;
    // httplib reads a request line byte by byte: one recv per byte would be wasteful.
    std::array<char, 4096> buffer_{};
    size_t begin_ = 0;
    size_t end_ = 0;
};

} // namespace quillon::botsim
