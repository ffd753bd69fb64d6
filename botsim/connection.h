#pragma once
// A client's connection to the HTTP service at the level of its socket: what the bot's own
// connection loop (bot_server.h) needs to read and write it, to hold it without a word and to
// close it. One file per OS.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quillon::botsim {

using SocketHandle = std::uintptr_t;

enum class Readiness {
    Ready,
    TimedOut,
    Failed, // closed, reset or not a socket
};

// Waits up to `wait` until the socket can be read (or, with `forWriting`, written) without
// blocking. A peer that hung up counts as readable: the read then returns 0.
Readiness waitForSocket(SocketHandle socket, bool forWriting, std::chrono::milliseconds wait);

// One recv or send; the byte count, 0 for a peer that hung up (receive), negative on failure.
long long receiveSome(SocketHandle socket, char* buffer, std::size_t size);
long long sendSome(SocketHandle socket, const char* data, std::size_t size);

// Ends the connection both ways and releases the socket.
void closeConnection(SocketHandle socket);

struct SocketAddress
{
    std::string ip;
    int port = 0;
};

// The connection's far end (`peer`) or this end.
SocketAddress socketAddress(SocketHandle socket, bool peer);

} // namespace quillon::botsim
