// The client's time-outs at their real length (20 s each), measured against loopback peers
// that stop at each phase: how long until each is given up, and that a reply arriving one byte
// every 15 s is never cut. The four run side by side, so the whole takes about a minute.
#include "http/http_exchange.h"

#include "scripted_loopback_server.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

namespace {

using quillon::HttpFailure;
using quillon::HttpOutcome;
using quillon::HttpReply;
using quillon::HttpRequest;
using quillon::TransferTimeouts;
using quillon::test::FullBacklogLoopbackPort;
using quillon::test::ScriptedLoopbackServer;
using Peer = ScriptedLoopbackServer::Peer;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* PhaseName(quillon::HttpPhase phase)
{
    switch (phase) {
    case quillon::HttpPhase::Address:
        return "address";
    case quillon::HttpPhase::Connect:
        return "connect";
    case quillon::HttpPhase::Send:
        return "send";
    case quillon::HttpPhase::Read:
        return "read";
    }
    return "?";
}

// One line: what the peer did, and what the exchange came to after how long.
std::string Measure(const char* what, const HttpRequest& request)
{
    const Clock::time_point start = Clock::now();
    const HttpOutcome outcome = quillon::exchangeHttp(request, TransferTimeouts{});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    char line[256];
    if (const auto* failure = std::get_if<HttpFailure>(&outcome))
        std::snprintf(line, sizeof line, "  %-38s given up after %7.3f s, %s phase: %ld %s\n", what,
                      seconds, PhaseName(failure->phase), failure->code,
                      failure->description.c_str());
    else
        std::snprintf(line, sizeof line, "  %-38s reply %d \"%s\" after %7.3f s, never given up\n",
                      what, std::get<HttpReply>(outcome).status,
                      std::get<HttpReply>(outcome).body.c_str(), seconds);
    return line;
}

HttpRequest Get(std::string url)
{
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

} // namespace

int main()
{
    ScriptedLoopbackServer silent([](Peer& peer) {
        peer.readRequestHead();
        peer.holdUntilStopped();
    });
    // Every byte 15 s after the one before: the head, then the body one byte at a time.
    ScriptedLoopbackServer trickling([](Peer& peer) {
        peer.readRequestHead();
        if (peer.idle(15s) && peer.send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n") &&
            peer.idle(15s))
            peer.trickle("abc", 15s);
    });
    ScriptedLoopbackServer neverReading([](Peer& peer) { peer.holdUntilStopped(); }, 4096);
    FullBacklogLoopbackPort fullBacklog;

    HttpRequest largePost;
    largePost.method = "POST";
    largePost.url = neverReading.url("/send");
    largePost.body.assign(32 * 1024 * 1024, 'x');

    std::printf("Time-outs at their defaults (connect, send and each read: 20 s):\n");
    std::fflush(stdout);
    std::vector<std::future<std::string>> lines;
    lines.push_back(std::async(std::launch::async, Measure, "peer that never answers",
                               Get(silent.url("/phone"))));
    lines.push_back(std::async(std::launch::async, Measure, "one byte every 15 s, 60 s in all",
                               Get(trickling.url("/phone"))));
    lines.push_back(
        std::async(std::launch::async, Measure, "peer that never reads a 32 MB body", largePost));
    if (fullBacklog.full())
        lines.push_back(std::async(std::launch::async, Measure, "connection that never completes",
                                   Get(fullBacklog.url("/phone"))));
    else
        std::printf("  (this system completes connections to a full listen queue: no connect "
                    "figure)\n");
    for (auto& line : lines)
        std::fputs(line.get().c_str(), stdout);
    return 0;
}
