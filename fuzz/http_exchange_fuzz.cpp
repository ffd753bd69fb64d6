// The HTTP exchange against a loopback peer that reads the request and answers with the input's
// bytes, cut into chunks, then closes. The first input byte picks the method (GET or HEAD) and
// how the rest is cut; the rest is the reply.
//
// So that short inputs reach heads and fields of tens of kilobytes (past what the exchange allows
// and past what Boost.Beast itself can store), "@@N@" in the reply stands for N letters 'a'
// (N up to 200000); the dictionary offers such runs at the limits.
//
// Whatever the bytes and however they are cut, the exchange never throws or aborts: it ends
// with a reply or a failure of the read phase, within its deadlines, and with the answer Beast's
// parser gives for the whole reply at once: the cutting must not matter. (Only which failure a
// broken reply gives may depend on it: Beast's parser checks a head that is still coming in less
// than a whole one, so a head cut short can end as "partial message" in pieces and "bad field" in
// one.)
#include "http/http_exchange.h"

#include "fuzz_check.h"
#include "scripted_loopback_server.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

using namespace std::chrono_literals;

namespace {

namespace http = boost::beast::http;
using boost::system::error_code;
using quillon::HttpFailure;
using quillon::HttpOutcome;
using quillon::HttpReply;
using quillon::fuzz::printable;
using quillon::test::ScriptedLoopbackServer;

// The reply of the exchange under way, cut into the pieces the peer sends one by one.
std::mutex replyMutex;
std::vector<std::string> replyChunks;

ScriptedLoopbackServer& peer()
{
    static ScriptedLoopbackServer server([](ScriptedLoopbackServer::Peer& connection) {
        connection.readRequestHead();
        std::vector<std::string> chunks;
        {
            const std::lock_guard lock(replyMutex);
            chunks = replyChunks;
        }
        for (const std::string& chunk : chunks)
            if (!connection.send(chunk))
                return;
    });
    return server;
}

// The reply with each "@@N@" written out as N letters 'a'.
std::string expanded(const std::string& input)
{
    constexpr std::size_t LongestRun = 200000;
    std::string reply;
    std::size_t at = 0;
    for (std::size_t run; (run = input.find("@@", at)) != std::string::npos;) {
        const std::size_t end = input.find('@', run + 2);
        const std::string digits =
            end == std::string::npos ? std::string() : input.substr(run + 2, end - run - 2);
        if (digits.empty() || digits.size() > 6 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            reply.append(input, at, run + 2 - at);
            at = run + 2;
            continue;
        }
        reply.append(input, at, run - at);
        reply.append(std::min<std::size_t>(std::stoul(digits), LongestRun), 'a');
        at = end + 1;
    }
    return reply.append(input, at);
}

std::vector<std::string> cut(const std::string& reply, std::uint8_t seed)
{
    std::vector<std::string> chunks;
    std::uint32_t state = seed * 2654435761u + 1;
    // A long reply in pieces as long, in proportion, so that a run stays fast.
    const std::size_t scale = 1 + reply.size() / 4096;
    for (std::size_t at = 0; at < reply.size();) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        // Mostly short pieces, now and then a long one.
        const std::size_t length = scale * (state % 8 == 0 ? 1 + state % 512 : 1 + state % 16);
        chunks.push_back(reply.substr(at, length));
        at += length;
    }
    return chunks;
}

// Each line of the head within the exchange's limit for one.
bool linesWithinLimit(const http::response<http::string_body>& head)
{
    if (head.reason().size() > quillon::ReplyFieldLimit)
        return false;
    for (const auto& field : head)
        if (field.name_string().size() + field.value().size() > quillon::ReplyFieldLimit)
            return false;
    return true;
}

// What the exchange should give: the reply parsed by Beast's parser in one go, as the exchange
// sets it up, 1xx interim replies skipped, the connection's end after the last byte, no line of
// the head past its limit.
HttpOutcome parseWhole(const std::string& wire, bool head)
{
    const auto failure = [](const error_code& error) {
        return HttpFailure{error.value(), error.message(), quillon::HttpPhase::Read};
    };
    std::size_t offset = 0;
    for (;;) {
        http::response_parser<http::string_body> parser;
        parser.body_limit(quillon::ReplyBodyLimit);
        parser.header_limit(quillon::ReplyHeadLimit);
        parser.eager(true);
        parser.skip(head);
        while (offset < wire.size() && !parser.is_done()) {
            error_code error;
            const std::size_t used =
                parser.put(boost::asio::buffer(wire.data() + offset, wire.size() - offset), error);
            offset += used;
            if (error == http::error::need_more)
                break;
            if (error)
                return failure(error);
            if (used == 0)
                break;
        }
        if (parser.is_header_done() && !linesWithinLimit(parser.get()))
            return failure(http::error::header_limit);
        if (parser.is_done()) {
            const unsigned status = parser.get().result_int();
            if (status >= 100 && status < 200 && status != 101)
                continue; // an interim reply: the real one follows
        } else {
            if (!parser.got_some())
                return failure(http::error::end_of_stream);
            error_code ended;
            parser.put_eof(ended); // a body without a length ends with the connection
            if (ended)
                return failure(ended);
        }
        HttpReply reply;
        reply.status = static_cast<int>(parser.get().result_int());
        reply.contentType = std::string(parser.get()[http::field::content_type]);
        reply.body = parser.get().body();
        return reply;
    }
}

std::string describe(const HttpOutcome& outcome)
{
    if (const auto* reply = std::get_if<HttpReply>(&outcome))
        return "reply " + std::to_string(reply->status) + " '" + printable(reply->contentType) +
               "' body '" + printable(reply->body) + "'";
    const auto& failure = std::get<HttpFailure>(outcome);
    return "failure in phase " + std::to_string(static_cast<int>(failure.phase)) + ": " +
           std::to_string(failure.code) + " " + failure.description;
}

bool same(const HttpOutcome& a, const HttpOutcome& b)
{
    if (a.index() != b.index())
        return false;
    if (const auto* reply = std::get_if<HttpReply>(&a)) {
        const auto& other = std::get<HttpReply>(b);
        return reply->status == other.status && reply->contentType == other.contentType &&
               reply->body == other.body;
    }
    return std::get<HttpFailure>(a).phase == std::get<HttpFailure>(b).phase;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool head = (data[0] & 3) == 2;
    const std::string wire =
        expanded(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    {
        const std::lock_guard lock(replyMutex);
        replyChunks = cut(wire, data[0]);
    }

    quillon::HttpRequest request;
    request.method = head ? "HEAD" : "GET";
    request.url = peer().url("/phone");
    // Short, so that a run stays fast; the peer never makes the exchange wait for them.
    const quillon::TransferTimeouts timeouts{2s, 2s, 2s};
    const HttpOutcome outcome = quillon::exchangeHttp(request, timeouts);
    const HttpOutcome expected = parseWhole(wire, head);

    const std::string context = std::string(head ? "HEAD" : "GET") + ", reply '" + printable(wire) +
                                "': " + describe(outcome);
    if (const auto* failure = std::get_if<HttpFailure>(&outcome)) {
        FUZZ_EXPECT(failure->phase == quillon::HttpPhase::Read, context);
        FUZZ_EXPECT(failure->code != 0 && !failure->description.empty(), context);
    } else {
        const int status = std::get<HttpReply>(outcome).status;
        FUZZ_EXPECT(status >= 0 && status <= 999 &&
                        (status < 100 || status >= 200 || status == 101),
                    context);
    }
    FUZZ_EXPECT(same(outcome, expected), context + "; in one piece: " + describe(expected));
    return 0;
}
