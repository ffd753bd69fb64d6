#include "http/http_exchange.h"

#include "http/exchange_failure.h"
#include "http/http_address.h"
#include "http/name_lookup.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace quillon {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// How much one read may take from the socket at most.
constexpr std::size_t ReadChunkBytes = 64 * 1024;

// Each line of a head within ReplyFieldLimit: the reason, and each field's name and value.
bool linesWithinLimit(const http::response<http::string_body>& head)
{
    if (head.reason().size() > ReplyFieldLimit)
        return false;
    return std::all_of(head.begin(), head.end(), [](const auto& field) {
        return field.name_string().size() + field.value().size() <= ReplyFieldLimit;
    });
}

bool isInterimStatus(unsigned status)
{
    return status >= 100 && status < 200 && status != 101;
}

// A line break in a header would end the line or the head early and let the value write
// headers of its own; such a request is refused instead of sent.
constexpr std::string_view LineBreaks("\r\n\0", 3);
constexpr std::string_view NotInAName(" \t:\r\n\0", 6);

bool isSafeHeader(const std::pair<std::string, std::string>& header)
{
    const auto& [name, value] = header;
    return !name.empty() && name.find_first_of(NotInAName) == std::string::npos &&
           value.find_first_of(LineBreaks) == std::string::npos;
}

// The connection of one exchange. Every phase starts one asynchronous operation and runs the
// private event loop until that operation completes or the phase's deadline passes.
class Connection final
{
public:
    // `deadline`: the end of the whole exchange; no phase runs past it.
    Connection(std::stop_token stop, Clock::time_point deadline)
        : stop_(std::move(stop)), deadline_(deadline)
    {
    }
    // The last time-out was the whole exchange's deadline, not its phase's.
    bool deadlinePassed() const { return deadlinePassed_; }

    error_code connect(const HttpAddress& address, Clock::duration limit);
    error_code send(http::request<http::string_body>& message, Clock::duration limit);
    error_code readReply(bool bodyless, Clock::duration limitPerRead, HttpReply& reply);

private:
    error_code await(Clock::time_point deadline, const std::optional<error_code>& outcome);
    error_code readSome(Clock::duration limit, boost::beast::flat_buffer& buffer);

    std::stop_token stop_;
    Clock::time_point deadline_;
    bool deadlinePassed_ = false;
    asio::io_context io_{1}; // one thread only: no locking inside
    tcp::socket socket_{io_};
};

error_code Connection::await(Clock::time_point phaseEnds, const std::optional<error_code>& outcome)
{
    const Clock::time_point deadline = std::min(phaseEnds, deadline_);
    // A stop from another thread closes the socket on this one (the loop's own thread), which
    // ends the pending operation with "aborted" at once.
    const std::stop_callback onStop(stop_, [this] {
        asio::post(io_, [this] {
            error_code ignored;
            socket_.close(ignored);
        });
    });
    io_.restart();
    while (!outcome && io_.run_one_until(deadline) > 0) {
    }
    if (outcome)
        return stop_.stop_requested() ? error_code(asio::error::operation_aborted) : *outcome;
    // Out of time: closing the socket ends the operation with "aborted", and running the loop
    // once more lets its handler go before anything it refers to does.
    error_code ignored;
    socket_.close(ignored);
    io_.restart();
    io_.run();
    deadlinePassed_ = deadline == deadline_;
    return asio::error::timed_out;
}

error_code Connection::connect(const HttpAddress& address, Clock::duration limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    std::vector<tcp::endpoint> endpoints;
    error_code error;
    const asio::ip::address number = asio::ip::make_address(address.host, error);
    if (!error)
        endpoints.emplace_back(number, address.port);
    else if (error = lookUpName(address, std::min(deadline, deadline_), stop_, endpoints); error) {
        deadlinePassed_ = error == asio::error::timed_out && deadline_ <= deadline;
        return error;
    }

    std::optional<error_code> outcome;
    // Each address of the name in turn, until one takes the connection.
    asio::async_connect(
        socket_, endpoints,
        [&outcome](const error_code& result, const tcp::endpoint&) { outcome = result; });
    return await(deadline, outcome);
}

error_code Connection::send(http::request<http::string_body>& message, Clock::duration limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    std::optional<error_code> outcome;
    http::async_write(socket_, message,
                      [&outcome](const error_code& result, std::size_t) { outcome = result; });
    return await(deadline, outcome);
}

error_code Connection::readSome(Clock::duration limit, boost::beast::flat_buffer& buffer)
{
    const Clock::time_point deadline = Clock::now() + limit;
    std::optional<error_code> outcome;
    std::size_t received = 0;
    socket_.async_read_some(buffer.prepare(ReadChunkBytes),
                            [&](const error_code& result, std::size_t bytes) {
                                outcome = result;
                                received = bytes;
                            });
    const error_code error = await(deadline, outcome);
    buffer.commit(received);
    return error;
}

// Reads socket data and feeds the parser by hand rather than through Beast's read functions,
// because those run several socket reads under one call: a head that trickles in would be
// measured as a whole and not byte by byte.
error_code Connection::readReply(bool bodyless, Clock::duration limitPerRead, HttpReply& reply)
{
    boost::beast::flat_buffer buffer;
    std::optional<http::response_parser<http::string_body>> parser;
    const auto startReply = [&] {
        parser.emplace();
        parser->body_limit(ReplyBodyLimit);
        parser->header_limit(ReplyHeadLimit);
        parser->eager(true);
        parser->skip(bodyless);
    };
    startReply();

    for (;;) {
        if (buffer.size() > 0) {
            error_code error;
            const std::size_t used = parser->put(buffer.data(), error);
            buffer.consume(used);
            if (error && error != http::error::need_more)
                return error;
            // Boost 1.74 drops its own "body limit" error for a Content-Length past the limit
            // when body bytes came in the same read as the head: checked here once more.
            if (parser->is_header_done() && parser->content_length().value_or(0) > ReplyBodyLimit)
                return http::error::body_limit;
            if (parser->is_header_done() && !linesWithinLimit(parser->get()))
                return headLineTooLong();
            if (parser->is_done() && isInterimStatus(parser->get().result_int())) {
                startReply(); // "100 Continue" and the like: the real reply follows
                continue;
            }
            if (parser->is_done())
                break;
            if (!error && used > 0)
                continue;
        }
        if (const error_code error = readSome(limitPerRead, buffer); error == asio::error::eof) {
            if (!parser->got_some())
                return http::error::end_of_stream;
            error_code ended;
            parser->put_eof(ended); // a body without a length ends with the connection
            if (ended)
                return ended;
            break;
        } else if (error) {
            return error;
        }
    }

    http::response<http::string_body>& message = parser->get();
    reply.status = static_cast<int>(message.result_int());
    reply.contentType = std::string(message[http::field::content_type]);
    reply.body = std::move(message.body());
    return {};
}

HttpOutcome exchange(const HttpRequest& request, const TransferTimeouts& timeouts,
                     const std::stop_token& stop, HttpPhase& phase)
{
    phase = HttpPhase::Address;
    const HttpAddressResult parsed = parseHttpAddress(request.url);
    if (std::holds_alternative<HttpAddressProblem>(parsed)) {
        const bool notHttp = std::get<HttpAddressProblem>(parsed) == HttpAddressProblem::NotHttp;
        return failureOf(
            notHttp ? asio::error::operation_not_supported : asio::error::invalid_argument, phase);
    }
    const HttpAddress& address = std::get<HttpAddress>(parsed);
    if (!std::all_of(request.headers.begin(), request.headers.end(), isSafeHeader) ||
        request.method.empty() || request.method.find_first_of(NotInAName) != std::string::npos)
        return failureOf(asio::error::invalid_argument, phase);

    http::request<http::string_body> message;
    message.version(11);
    message.method_string(request.method);
    message.target(address.target);
    message.set(http::field::host, address.hostHeader);
    for (const auto& [name, value] : request.headers)
        message.insert(name, value);
    const bool noBodyMethod = request.method == "GET" || request.method == "HEAD";
    if (!request.body.empty() || !noBodyMethod)
        message.content_length(request.body.size());
    message.body() = request.body;

    if (stop.stop_requested())
        return failureOf(asio::error::operation_aborted, phase);
    Connection connection(stop, Clock::now() + timeouts.total);
    const auto failed = [&](const error_code& error) {
        return failureOf(error, phase,
                         connection.deadlinePassed() ? timeouts.total
                                                     : std::chrono::milliseconds::zero());
    };
    phase = HttpPhase::Connect;
    if (const error_code error = connection.connect(address, timeouts.connect))
        return failed(error);
    phase = HttpPhase::Send;
    if (const error_code error = connection.send(message, timeouts.send))
        return failed(error);
    phase = HttpPhase::Read;
    HttpReply reply;
    if (const error_code error =
            connection.readReply(request.method == "HEAD", timeouts.read, reply))
        return failed(error);
    return reply;
}

} // namespace

HttpOutcome exchangeHttp(const HttpRequest& request, const TransferTimeouts& timeouts,
                         std::stop_token stop)
{
    // The callers expect an answer, never an exception: whatever the peer sends.
    HttpPhase phase = HttpPhase::Address;
    try {
        return exchange(request, timeouts, stop, phase);
    } catch (const boost::system::system_error& failure) {
        return failureOf(failure.code(), phase);
    } catch (const std::system_error& failure) { // e.g. no thread for a name lookup
        return HttpFailure{failure.code().value(), failure.code().message(), phase};
    } catch (const std::bad_alloc&) {
        return failureOf(asio::error::no_memory, phase);
    } catch (const std::length_error&) { // Beast's refusal of a field it cannot store
        return failureOf(headMalformed(), phase);
    } catch (const std::exception& failure) {
        return HttpFailure{static_cast<long>(asio::error::fault), failure.what(), phase};
    } catch (...) {
        return failureOf(asio::error::fault, phase);
    }
}

} // namespace quillon
