#include "bot_server.h"

#include "connection_stream.h"

#include <chrono>

namespace quillon::botsim {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Thrown out of httplib's request handling, which offers no other way out between reading a
// request and answering it; caught in process_and_close_socket below.
struct HoldConnection
{
};

// How often a kept-alive connection looks whether the server is stopping.
constexpr milliseconds IdleSlice(10);

milliseconds timeout(time_t seconds, time_t microseconds)
{
    return duration_cast<milliseconds>(std::chrono::seconds(seconds) +
                                       std::chrono::microseconds(microseconds));
}

} // namespace

BotServer::BotServer(HeldConnections& held, HoldRule rule) : held_(held), holdRule_(std::move(rule))
{
}

bool BotServer::process_and_close_socket(socket_t sock)
{
    const auto socket = static_cast<SocketHandle>(sock);
    ConnectionStream stream(socket, timeout(read_timeout_sec_, read_timeout_usec_),
                            timeout(write_timeout_sec_, write_timeout_usec_));
    const auto holdIfRuled = [this](httplib::Request& request) {
        if (holdRule_(request))
            throw HoldConnection{};
    };
    // httplib's own loop, as far as the bot needs it: up to the keep-alive count of requests,
    // each within the keep-alive time-out of the previous one.
    bool ok = false;
    for (size_t left = keep_alive_max_count_; left > 0 && nextRequestArrives(stream, socket);
         --left) {
        bool closedByClient = false;
        try {
            ok = process_request(stream, left == 1, closedByClient, holdIfRuled);
        } catch (const HoldConnection&) {
            held_.take(socket);
            return true;
        }
        if (!ok || closedByClient)
            break;
    }
    closeConnection(socket);
    return ok;
}

bool BotServer::nextRequestArrives(const ConnectionStream& stream, SocketHandle socket) const
{
    if (stream.hasBufferedBytes())
        return true;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (isListening()) {
        switch (waitForSocket(socket, false, IdleSlice)) {
        case Readiness::Ready:
            return true;
        case Readiness::Failed:
            return false;
        case Readiness::TimedOut:
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            break;
        }
    }
    return false;
}

bool BotServer::isListening() const
{
    return svr_sock_ != INVALID_SOCKET;
}

} // namespace quillon::botsim
