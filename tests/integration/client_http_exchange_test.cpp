// The exchange below the Qt side, against loopback peers that act out what an HTTP server
// library cannot: replies byte by byte, a peer that never reads, connections that never
// complete. Above all, each phase gives up on its own time-out and on nothing else.
#include "http/http_exchange.h"

#include "scripted_loopback_server.h"

#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <optional>
#include <stop_token>
#include <ostream>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace quillon {
namespace {

using test::FullBacklogLoopbackPort;
using test::ScriptedLoopbackServer;
using Peer = ScriptedLoopbackServer::Peer;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;
namespace asio_error = boost::asio::error;
namespace http = boost::beast::http;

// Long enough never to be what ends a test that passes.
constexpr std::chrono::milliseconds Patient = 60s;
const TransferTimeouts Generous{Patient, Patient, Patient, Patient};

HttpRequest Get(std::string url)
{
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

const char* PhaseName(HttpPhase phase)
{
    switch (phase) {
    case HttpPhase::Address:
        return "address";
    case HttpPhase::Connect:
        return "connect";
    case HttpPhase::Send:
        return "send";
    case HttpPhase::Read:
        return "read";
    }
    return "?";
}

// The reply, or a test failure naming the exchange's failure.
const HttpReply* ReplyOf(const HttpOutcome& outcome)
{
    if (const auto* failure = std::get_if<HttpFailure>(&outcome)) {
        ADD_FAILURE() << "failed in the " << PhaseName(failure->phase)
                      << " phase: " << failure->code << " " << failure->description;
        return nullptr;
    }
    return &std::get<HttpReply>(outcome);
}

void ExpectFailure(const HttpOutcome& outcome, HttpPhase phase, const error_code& expected)
{
    const auto* failure = std::get_if<HttpFailure>(&outcome);
    ASSERT_NE(failure, nullptr) << "got a reply instead of a failure";
    EXPECT_STREQ(PhaseName(failure->phase), PhaseName(phase));
    EXPECT_EQ(failure->code, expected.value()) << failure->description;
    EXPECT_EQ(failure->description, expected.message());
}

// A read failure that one of the exchange's own limits gave: a message too long, in these words.
void ExpectTooLong(const HttpOutcome& outcome, const std::string& description)
{
    const auto* failure = std::get_if<HttpFailure>(&outcome);
    ASSERT_NE(failure, nullptr) << "got a reply instead of a failure";
    EXPECT_STREQ(PhaseName(failure->phase), "read");
    EXPECT_EQ(failure->code, error_code(asio_error::message_size).value());
    EXPECT_EQ(failure->description, description);
}

// A peer that reads the request and answers with these exact bytes, then closes.
ScriptedLoopbackServer::Script Answering(std::string bytes)
{
    return [bytes](Peer& peer) {
        peer.readRequestHead();
        peer.send(bytes);
    };
}

// ---------------------------------------------------------------------------------------------
// A stop from another thread ends the exchange in whichever phase it waits, long before any
// time-out: the caller that abandons a request is never held by the peer.

struct StopCase
{
    const char* name;
    HttpPhase phase;
};

class HttpExchangeStop : public testing::TestWithParam<StopCase>
{
};

TEST_P(HttpExchangeStop, EndsAWaitingExchangeAsCanceledInItsPhase)
{
    const StopCase& c = GetParam();
    std::optional<ScriptedLoopbackServer> server;
    std::optional<FullBacklogLoopbackPort> fullPort;
    HttpRequest request;
    switch (c.phase) {
    case HttpPhase::Connect:
        fullPort.emplace();
        if (!fullPort->full())
            GTEST_SKIP() << "this system does not hold back connections to a full listen queue";
        request = Get(fullPort->url("/phone"));
        break;
    case HttpPhase::Send:
        server.emplace([](Peer& peer) { peer.holdUntilStopped(); }, 4096);
        request.method = "POST";
        request.url = server->url("/send");
        request.body.assign(32 * 1024 * 1024, 'x');
        break;
    default: // a reply that drips in, a byte a second, for longer than any test runs
        server.emplace([](Peer& peer) {
            peer.readRequestHead();
            peer.trickle("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", 1000ms);
        });
        request = Get(server->url("/phone"));
        break;
    }
    std::stop_source stop;
    // The patient time-outs could only end it after a minute: the outcome's code tells the stop.
    auto exchange = std::async(std::launch::async, [&] {
        return exchangeHttp(request, Generous, stop.get_token());
    });
    EXPECT_EQ(exchange.wait_for(200ms), std::future_status::timeout) << "it did not wait at all";
    // A loaded machine may still be copying the large body into the request: the stop must
    // come once the exchange has reached its phase.
    const Clock::time_point patience = Clock::now() + 10s;
    while (server && server->connectionsAccepted() == 0 && Clock::now() < patience)
        std::this_thread::sleep_for(10ms);
    stop.request_stop();
    ExpectFailure(exchange.get(), c.phase, asio_error::operation_aborted);
}

INSTANTIATE_TEST_SUITE_P(
    EachPhase, HttpExchangeStop,
    testing::Values(StopCase{"connect", HttpPhase::Connect}, StopCase{"send", HttpPhase::Send},
                    StopCase{"read_dripping", HttpPhase::Read}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(HttpExchangeStop, AStopAlreadyRequestedConnectsNowhere)
{
    ScriptedLoopbackServer server(Answering("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    std::stop_source stop;
    stop.request_stop();
    ExpectFailure(exchangeHttp(Get(server.url("/phone")), Generous, stop.get_token()),
                  HttpPhase::Address, asio_error::operation_aborted);
    EXPECT_EQ(server.connectionsAccepted(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Each phase has its own time-out, and only running out of it gives the exchange up.

struct Timed
{
    HttpOutcome outcome;
    Clock::duration elapsed;
};

Timed TimedExchange(const HttpRequest& request, const TransferTimeouts& timeouts)
{
    const Clock::time_point start = Clock::now();
    HttpOutcome outcome = exchangeHttp(request, timeouts);
    return {std::move(outcome), Clock::now() - start};
}

TEST(HttpExchangeTimeouts, APeerThatNeverAnswersIsGivenUpByTheReadTimeOut)
{
    ScriptedLoopbackServer silent([](Peer& peer) {
        peer.readRequestHead();
        peer.holdUntilStopped();
    });
    const TransferTimeouts timeouts{Patient, Patient, 300ms};

    const Timed result = TimedExchange(Get(silent.url("/phone")), timeouts);

    ExpectFailure(result.outcome, HttpPhase::Read, asio_error::timed_out);
    EXPECT_GE(result.elapsed, timeouts.read) << "given up before the time-out";
}

TEST(HttpExchangeTimeouts, AReplyTricklingInSlowerInTotalThanTheReadTimeOutIsNeverCut)
{
    // Every byte, the status line's included, comes a tenth of the time-out after the last.
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    const TransferTimeouts timeouts{Patient, Patient, 1000ms};
    ScriptedLoopbackServer trickling([&reply, &timeouts](Peer& peer) {
        peer.readRequestHead();
        peer.trickle(reply, timeouts.read / 10);
    });

    const Timed result = TimedExchange(Get(trickling.url("/phone")), timeouts);

    const HttpReply* got = ReplyOf(result.outcome);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, "ok");
    EXPECT_GT(result.elapsed, timeouts.read) << "the trickle did not outlast the time-out";
}

TEST(HttpExchangeTimeouts, APeerThatNeverReadsALargeBodyIsGivenUpByTheSendTimeOut)
{
    // A small receive window on the peer's side: the body stops moving once the kernel's
    // buffers on both sides are full, long before its end.
    ScriptedLoopbackServer neverReading([](Peer& peer) { peer.holdUntilStopped(); }, 4096);
    HttpRequest request;
    request.method = "POST";
    request.url = neverReading.url("/send");
    request.body.assign(32 * 1024 * 1024, 'x');
    const TransferTimeouts timeouts{Patient, 500ms, Patient};

    const Timed result = TimedExchange(request, timeouts);

    ExpectFailure(result.outcome, HttpPhase::Send, asio_error::timed_out);
    EXPECT_GE(result.elapsed, timeouts.send) << "given up before the time-out";
}

TEST(HttpExchangeTimeouts, AConnectionThatNeverCompletesIsGivenUpByTheConnectTimeOut)
{
    FullBacklogLoopbackPort port;
    if (!port.full())
        GTEST_SKIP() << "this system does not hold back connections to a full listen queue";
    const TransferTimeouts timeouts{300ms, Patient, Patient};

    const Timed result = TimedExchange(Get(port.url("/phone")), timeouts);

    ExpectFailure(result.outcome, HttpPhase::Connect, asio_error::timed_out);
    EXPECT_GE(result.elapsed, timeouts.connect) << "given up before the time-out";
}

TEST(HttpExchangeTimeouts, AReplyThatDripsForEverIsGivenUpAtTheWholeExchangesDeadline)
{
    // Each byte well within the read time-out, so only the deadline can end it.
    ScriptedLoopbackServer dripping([](Peer& peer) {
        peer.readRequestHead();
        if (peer.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n"))
            peer.trickle(std::string(1000000, 'x'), 20ms);
    });
    const TransferTimeouts timeouts{Patient, Patient, Patient, 400ms};

    const Timed result = TimedExchange(Get(dripping.url("/phone")), timeouts);

    const auto* failure = std::get_if<HttpFailure>(&result.outcome);
    ASSERT_NE(failure, nullptr) << "the drip came back as a reply";
    EXPECT_STREQ(PhaseName(failure->phase), "read");
    EXPECT_EQ(failure->code, error_code(asio_error::timed_out).value());
    EXPECT_EQ(failure->description,
              error_code(asio_error::timed_out).message() + " (no complete reply within 400 ms)");
    EXPECT_GE(result.elapsed, timeouts.total) << "given up before the deadline";
}

// ---------------------------------------------------------------------------------------------
// What a reply may hold: a body of 1 MiB at most, a head of 64 KiB at most and no line of it
// over 8 KiB, however the peer frames it and however long it keeps sending.

// A peer that sends the head, then the body part again and again until the client goes.
ScriptedLoopbackServer::Script Endless(std::string head, std::string part)
{
    return [head = std::move(head), part = std::move(part)](Peer& peer) {
        peer.readRequestHead();
        if (!peer.send(head))
            return;
        while (peer.send(part)) {
        }
    };
}

std::string Chunk(std::size_t bytes)
{
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes);
    return size + std::string(bytes, 'c') + "\r\n";
}

struct LimitCase
{
    const char* name;
    ScriptedLoopbackServer::Script peer;
    const char* failure; // nullptr: the whole body comes back
};

const std::string Ok = "HTTP/1.1 200 OK\r\n";
const std::string LengthOfLimit = "Content-Length: " + std::to_string(ReplyBodyLimit) + "\r\n\r\n";
const std::string LengthPastLimit =
    "Content-Length: " + std::to_string(ReplyBodyLimit + 1) + "\r\n\r\n";

const LimitCase LimitCases[] = {
    {"ABodyOfExactlyTheLimitComesBackWhole",
     Answering(Ok + LengthOfLimit + std::string(ReplyBodyLimit, 'b')), nullptr},
    {"ALengthOneByteOverTheLimit",
     Answering(Ok + LengthPastLimit + std::string(ReplyBodyLimit + 1, 'b')),
     "the reply is larger than 1 MiB"},
    {"AnEndlessBodyWithoutALength", Endless(Ok + "\r\n", std::string(64 * 1024, 'e')),
     "the reply is larger than 1 MiB"},
    {"AnEndlessChunkedBody", Endless(Ok + "Transfer-Encoding: chunked\r\n\r\n", Chunk(60000)),
     "the reply is larger than 1 MiB"},
    {"AnEndlessHead", Endless(Ok, "X-Filler: " + std::string(4000, 'h') + "\r\n"),
     "the reply's head is larger than 64 KiB"},
};

class HttpExchangeLimits : public testing::TestWithParam<LimitCase>
{
};

TEST_P(HttpExchangeLimits, ABodyOrHeadPastItsLimitFailsAsTooLong)
{
    ScriptedLoopbackServer server(GetParam().peer);

    const HttpOutcome outcome = exchangeHttp(Get(server.url("/phone")), Generous);

    if (!GetParam().failure) {
        const HttpReply* got = ReplyOf(outcome);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->body.size(), ReplyBodyLimit);
        return;
    }
    ExpectTooLong(outcome, GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(Table, HttpExchangeLimits, ::testing::ValuesIn(LimitCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Each line of the head at its limit and one byte over; and the lines that Boost.Beast itself
// cannot store (64 KiB and more), which must fail the exchange and never end the program.
struct HeadLineCase
{
    const char* name;
    std::string reply;
    const char* failure; // nullptr: the reply comes back
};

std::string WithField(const std::string& name, const std::string& value)
{
    return Ok + name + ": " + value + "\r\nContent-Length: 2\r\n\r\nok";
}
std::string WithReason(const std::string& reason)
{
    return "HTTP/1.1 200 " + reason + "\r\nContent-Length: 2\r\n\r\nok";
}
const std::string FieldTooLong = "a line of the reply's head is larger than 8 KiB";
const std::string HeadTooLong = "the reply's head is larger than 64 KiB";

const HeadLineCase HeadLineCases[] = {
    {"AValueAtTheLimit", WithField("X-Pad", std::string(ReplyFieldLimit - 5, 'v')), nullptr},
    {"AValueOneByteOver", WithField("X-Pad", std::string(ReplyFieldLimit - 4, 'v')),
     FieldTooLong.c_str()},
    {"ANameAtTheLimit", WithField(std::string(ReplyFieldLimit - 1, 'n'), "v"), nullptr},
    {"ANameOneByteOver", WithField(std::string(ReplyFieldLimit, 'n'), "v"), FieldTooLong.c_str()},
    {"AReasonAtTheLimit", WithReason(std::string(ReplyFieldLimit, 'r')), nullptr},
    {"AReasonOneByteOver", WithReason(std::string(ReplyFieldLimit + 1, 'r')), FieldTooLong.c_str()},
    {"ManyLinesUnderTheHeadLimit",
     [] {
         std::string head = Ok;
         for (int line = 0; line < 7; ++line)
             head += "X-Pad-" + std::to_string(line) + ": " + std::string(8000, 'p') + "\r\n";
         return head + "Content-Length: 2\r\n\r\nok";
     }(),
     nullptr},
    {"AValueBeastCannotStore", WithField("X-Pad", std::string(65534, 'v')), HeadTooLong.c_str()},
    {"ANameBeastCannotStore", WithField(std::string(70000, 'n'), "v"), HeadTooLong.c_str()},
};

class HttpExchangeHeadLines : public testing::TestWithParam<HeadLineCase>
{
};

TEST_P(HttpExchangeHeadLines, ALinePastItsLimitFailsTheExchangeAndNothingElse)
{
    ScriptedLoopbackServer server(Answering(GetParam().reply));

    const HttpOutcome outcome = exchangeHttp(Get(server.url("/phone")), Generous);

    if (!GetParam().failure) {
        const HttpReply* got = ReplyOf(outcome);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->status, 200);
        EXPECT_EQ(got->body, "ok");
        return;
    }
    ExpectTooLong(outcome, GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(Table, HttpExchangeHeadLines, ::testing::ValuesIn(HeadLineCases),
                         [](const auto& row) { return std::string(row.param.name); });


// ---------------------------------------------------------------------------------------------
// Replies as they come off the wire: the body exactly as sent, whatever frames it.

struct WireReplyCase
{
    const char* name;
    std::string wire;
    int status;
    std::string contentType;
    std::string body;
};

const WireReplyCase WireReplyCases[] = {
    {"length_delimited",
     "HTTP/1.1 201 Created\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello", 201,
     "text/plain", "hello"},
    {"chunked_is_unframed",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
     200, "", "hello world"},
    {"body_ends_with_the_connection", "HTTP/1.1 500 Oops\r\nContent-Type: a/b\r\n\r\nuntil close",
     500, "a/b", "until close"},
    {"interim_reply_skipped",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200, "", "ok"},
    {"http_1_0", "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<p>no</p>", 404,
     "text/html", "<p>no</p>"},
    {"encoded_body_left_as_sent",
     "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n\r\n\x1f\x8b\x08\x08", 200,
     "", "\x1f\x8b\x08\x08"},
};

void PrintTo(const WireReplyCase& row, std::ostream* out)
{
    *out << row.name;
}

class HttpExchangeReply : public ::testing::TestWithParam<WireReplyCase>
{
};

TEST_P(HttpExchangeReply, ComesBackWithStatusContentTypeAndExactBody)
{
    const WireReplyCase& row = GetParam();
    ScriptedLoopbackServer server(Answering(row.wire));

    const HttpOutcome outcome = exchangeHttp(Get(server.url("/phone")), Generous);

    const HttpReply* reply = ReplyOf(outcome);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->status, row.status);
    EXPECT_EQ(reply->contentType, row.contentType);
    EXPECT_EQ(reply->body, row.body);
}

INSTANTIATE_TEST_SUITE_P(Table, HttpExchangeReply, ::testing::ValuesIn(WireReplyCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct BrokenReplyCase
{
    const char* name;
    std::string wire;
    error_code expected;
};

const BrokenReplyCase BrokenReplyCases[] = {
    {"closed_without_a_byte", "", http::error::end_of_stream},
    {"body_cut_short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
     http::error::partial_message},
    {"head_cut_short", "HTTP/1.1 200 OK\r\nContent-Len", http::error::partial_message},
    {"not_http", "SSH-2.0-OpenSSH_9.2\r\n\r\n", http::error::bad_version},
};

void PrintTo(const BrokenReplyCase& row, std::ostream* out)
{
    *out << row.name;
}

class HttpExchangeBrokenReply : public ::testing::TestWithParam<BrokenReplyCase>
{
};

TEST_P(HttpExchangeBrokenReply, IsAReadFailureWithBeastsCode)
{
    const BrokenReplyCase& row = GetParam();
    ScriptedLoopbackServer server(Answering(row.wire));

    ExpectFailure(exchangeHttp(Get(server.url("/phone")), Generous), HttpPhase::Read, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, HttpExchangeBrokenReply, ::testing::ValuesIn(BrokenReplyCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// The request on the wire, byte for byte.

struct WireRequestCase
{
    const char* name;
    HttpRequest request; // the url is the server's, with this path
    std::string expectedHead;
};

const WireRequestCase WireRequestCases[] = {
    {"get_adds_only_host",
     {"GET", "/phone?x=1", {{"User-Agent", "UA/1"}, {"Accept", "*/*"}}, ""},
     "GET /phone?x=1 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nUser-Agent: UA/1\r\nAccept: */*\r\n\r\n"},
    {"post_adds_the_length",
     {"POST", "/send", {{"Content-Type", "application/json"}}, "{}"},
     "POST /send HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Type: application/json\r\n"
     "Content-Length: 2\r\n\r\n"},
    {"empty_post_says_zero",
     {"POST", "/send", {}, ""},
     "POST /send HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Length: 0\r\n\r\n"},
};

void PrintTo(const WireRequestCase& row, std::ostream* out)
{
    *out << row.name;
}

class HttpExchangeRequest : public ::testing::TestWithParam<WireRequestCase>
{
};

TEST_P(HttpExchangeRequest, GoesOutExactlyAsGiven)
{
    const WireRequestCase& row = GetParam();
    std::promise<std::string> head;
    ScriptedLoopbackServer server([&head](Peer& peer) {
        head.set_value(peer.readRequestHead());
        peer.send("HTTP/1.1 204 No Content\r\n\r\n");
    });
    HttpRequest request = row.request;
    request.url = server.url(row.request.url);
    std::string expected = row.expectedHead;
    expected.replace(expected.find("PORT"), 4, std::to_string(server.port()));

    ASSERT_NE(ReplyOf(exchangeHttp(request, Generous)), nullptr);

    const std::string sent = head.get_future().get();
    EXPECT_EQ(sent.substr(0, sent.find("\r\n\r\n") + 4), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, HttpExchangeRequest, ::testing::ValuesIn(WireRequestCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(HttpExchangeRequestRefused, ALineBreakInAHeaderOrMethodSendsNothing)
{
    ScriptedLoopbackServer server(Answering("HTTP/1.1 204 No Content\r\n\r\n"));
    struct Case
    {
        const char* name;
        std::string method;
        std::string headerName;
        std::string headerValue;
    };
    const Case cases[] = {
        {"value_with_crlf", "GET", "User-Agent", "x\r\nX-Injected: 1"},
        {"name_with_colon", "GET", "X-A: b", "c"},
        {"empty_name", "GET", "", "c"},
        {"method_with_blank", "GET /other", "User-Agent", "x"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        HttpRequest request;
        request.method = row.method;
        request.url = server.url("/phone");
        request.headers = {{row.headerName, row.headerValue}};

        ExpectFailure(exchangeHttp(request, Generous), HttpPhase::Address,
                      asio_error::invalid_argument);
    }
    EXPECT_EQ(server.connectionsAccepted(), 0u);
}

TEST(HttpExchangeConnect, AHostNameIsLookedUpAndEachOfItsAddressesTried)
{
    // The peer listens on IPv4 only; "localhost" may well name ::1 first.
    ScriptedLoopbackServer server(Answering("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"));
    std::string url = server.url("/phone");
    url.replace(url.find("127.0.0.1"), 9, "localhost");

    const HttpOutcome outcome = exchangeHttp(Get(url), Generous);

    const HttpReply* reply = ReplyOf(outcome);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->body, "hi");
}

} // namespace
} // namespace quillon
