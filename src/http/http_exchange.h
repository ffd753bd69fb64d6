#pragma once
// One blocking HTTP/1.1 exchange over a plain TCP connection, with a time limit on each phase
// (Boost.Asio and Boost.Beast underneath). No Qt at this boundary: bytes and strings in, the
// reply or a typed failure out, so the same code builds for Windows without Qt.
//
// What it never does: TLS, a proxy (the environment is not consulted at all), following a
// redirect, decoding a Content-Encoding, or a second request on the connection.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quillon {

// How long each phase, and the whole, may take before the exchange is given up.
struct TransferTimeouts
{
    // Name resolution and the TCP connection together (every address of the name in turn).
    std::chrono::milliseconds connect{20000};
    // Sending the whole request, head and body.
    std::chrono::milliseconds send{20000};
    // Each read of the reply: given up after this long without a byte. A reply that keeps
    // coming, however slowly, is cut only by `total`.
    std::chrono::milliseconds read{20000};
    // The whole exchange, from the first phase to the last byte: a reply that drips one byte
    // at a time never ends otherwise. A time-out like the others (ETIMEDOUT), with a reason of
    // its own.
    std::chrono::milliseconds total{30000};
};

// What a reply may hold: a body past this size, a head past its own, or one line of the head
// (the status line's reason, a field's name and value) past the field limit fails the exchange
// instead of growing the panel's memory with whatever the peer sends. The head's limit also
// keeps every field well below the 64 KiB that Boost.Beast refuses by throwing.
inline constexpr std::uint64_t ReplyBodyLimit = 1024 * 1024;
inline constexpr std::uint32_t ReplyHeadLimit = 64 * 1024;
inline constexpr std::size_t ReplyFieldLimit = 8 * 1024;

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
// as sent (chunked transfer decoded, nothing else), at most ReplyBodyLimit bytes.
struct HttpReply
{
    int status = 0;
    std::string contentType; // the Content-Type header's value, empty when there is none
    std::string body;
};

// The phase an exchange failed in.
enum class HttpPhase { Address, Connect, Send, Read };

// A failed exchange: the library's numeric code and its description (in the system's
// language and local 8-bit encoding when the operating system words it). The codes that occur
// (Linux numbers; Windows gives the WSA ones, e.g. 10061 refused, 10060 timed out):
//   Address  the address is no http address: 95 "Operation not supported" (EOPNOTSUPP) for
//            another scheme; 22 "Invalid argument" (EINVAL) for a malformed one, or a line
//            break in a header or the method.
//   Connect  111 "Connection refused" (ECONNREFUSED), 101 or 113 when there is no route
//            (ENETUNREACH, EHOSTUNREACH), a name that does not resolve (Asio's netdb and
//            addrinfo codes, e.g. 1 "Host not found (authoritative)"), or the time-out.
//   Send     the time-out, or 104 "Connection reset by peer" / 32 "Broken pipe" when the
//            server goes (ECONNRESET, EPIPE; never a SIGPIPE).
//   Read     the time-out, the connection reset, or Beast's HTTP codes (its own numbering)
//            when the reply is cut short or is not HTTP: 1 "end of stream" when the server
//            closed without a byte, 2 "partial message", 14 "bad version", ...; 90
//            "the reply is larger than 1 MiB" (EMSGSIZE) past ReplyBodyLimit, "the reply's
//            head is larger than 64 KiB" past ReplyHeadLimit, "a line of the reply's head is
//            larger than 8 KiB" past ReplyFieldLimit; 74 "the reply's head is malformed"
//            (EBADMSG) for a head the parser takes but cannot store.
// Every time-out, in whichever phase, is 110 "Connection timed out" (ETIMEDOUT), so a user
// who reads only the code sees one number for it; the total deadline says so in its
// description ("no complete reply within 30 s"). An exchange stopped by its caller ends with
// 125 "Operation canceled" (ECANCELED; Windows 995) in the phase it had reached.
struct HttpFailure
{
    long code = 0;
    std::string description;
    HttpPhase phase = HttpPhase::Address;
};

using HttpOutcome = std::variant<HttpReply, HttpFailure>;

// Connects, sends the request, reads one reply, closes. Blocks the calling thread throughout;
// nothing is shared between calls, so calls on different threads do not meet. A stop requested
// on `stop` (from any thread) ends the exchange within moments, whatever the peer does.
HttpOutcome exchangeHttp(const HttpRequest& request, const TransferTimeouts& timeouts,
                         std::stop_token stop = {});

} // namespace quillon
