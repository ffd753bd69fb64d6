#pragma once
// One blocking HTTP/1.1 exchange over a plain TCP connection, with a time limit on each phase
// (Boost.Asio and Boost.Beast underneath). No Qt at this boundary: bytes and strings in, the
// reply or a typed failure out, so the same code builds for Windows without Qt.
//
// What it never does: TLS, a proxy (the environment is not consulted at all), following a
// redirect, decoding a Content-Encoding, or a second request on the connection.

#include <chrono>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quillon {

// How long each phase may take before the exchange is given up.
struct TransferTimeouts
{
    // Name resolution and the TCP connection together (every address of the name in turn).
    std::chrono::milliseconds connect{20000};
    // Sending the whole request, head and body.
    std::chrono::milliseconds send{20000};
    // Each read of the reply: given up after this long without a byte. A reply that keeps
    // coming, however slowly, is never cut.
    std::chrono::milliseconds read{20000};
};

struct HttpRequest
{
    std::string method = "GET";
    // "http://host[:port][/path][?query]"; any other scheme is a failure.
    std::string url;
    // Sent after Host, in this order, as given (a line break in one refuses the request).
    // Content-Length is added when there is a body or the method is neither GET nor HEAD;
    // nothing else is added.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// A reply, whatever its status: 1xx interim replies are skipped, the body is returned exactly
// as sent (chunked transfer decoded, nothing else), with no limit on its size.
struct HttpReply
{
    int status = 0;
    std::string contentType; // the Content-Type header's value, empty when there is none
    std::string body;
};

// The phase an exchange failed in.
enum class HttpPhase { Address, Connect, Send, Read };

// A failed exchange: the library's numeric code and its description (in the system's
// language and local 8-bit encoding when the operating system words it). The codes that occur:
//   Address  the address is no http address: "Operation not supported" (EOPNOTSUPP, Windows
//            WSAEOPNOTSUPP) for another scheme, "Invalid argument" (EINVAL, WSAEINVAL) for a
//            malformed one.
//   Connect  refused (ECONNREFUSED, WSAECONNREFUSED), no route (ENETUNREACH, EHOSTUNREACH and
//            their WSA twins), a name that does not resolve (Asio's netdb and addrinfo codes,
//            e.g. host_not_found), or the connect time-out.
//   Send     the send time-out, or the connection reset or closed by the server (ECONNRESET,
//            EPIPE).
//   Read     the read time-out, the connection reset, or Beast's HTTP codes when the reply is
//            cut short or is not HTTP ("end of stream" when the server closed without a byte,
//            "partial message", "bad version", ...).
// Every time-out, in whichever phase, is "timed out" (ETIMEDOUT, WSAETIMEDOUT) so a user who
// reads only the code sees one number for it.
struct HttpFailure
{
    long code = 0;
    std::string description;
    HttpPhase phase = HttpPhase::Address;
};

using HttpOutcome = std::variant<HttpReply, HttpFailure>;

// Connects, sends the request, reads one reply, closes. Blocks the calling thread throughout;
// nothing is shared between calls, so calls on different threads do not meet.
HttpOutcome exchangeHttp(const HttpRequest& request, const TransferTimeouts& timeouts);

} // namespace quillon
