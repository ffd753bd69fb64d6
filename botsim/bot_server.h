#pragma once
// httplib's server with the bot's own loop over each connection, so that a request can get no
// answer at all: httplib always writes one. A request the hold rule picks is read up to its
// headers, then nothing more happens on its connection, which goes to the held connections.

#include "held_connections.h"

#include <httplib.h>

#include <functional>

namespace quillon::botsim {

class ConnectionStream;

class BotServer final : public httplib::Server
{
public:
    using HoldRule = std::function<bool(const httplib::Request&)>;

    // Set both before listening.
    BotServer(HeldConnections& held, HoldRule rule);

private:
    // Called by httplib on one of its threads for each connection it accepts.
    bool process_and_close_socket(socket_t sock) override;
    // Waits for the next request of a kept-alive connection; false when it does not come or the
    // server is stopping.
    bool nextRequestArrives(const ConnectionStream& stream, SocketHandle socket) const;
    bool isListening() const;

    HeldConnections& held_;
    HoldRule holdRule_;
};

} // namespace quillon::botsim
