#include "http/exchange_failure.h"

#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>

#include <string>

namespace quillon {
namespace {

std::string inWords(std::chrono::milliseconds limit)
{
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(limit);
    return whole.count() > 0 && whole == limit ? std::to_string(whole.count()) + " s"
                                               : std::to_string(limit.count()) + " ms";
}

} // namespace

HttpFailure failureOf(const boost::system::error_code& error, HttpPhase phase,
                      std::chrono::milliseconds deadline)
{
    namespace http = boost::beast::http;
    // Beast's own words ("body limit exceeded") would not tell a user how much.
    const boost::system::error_code tooLong = boost::asio::error::message_size;
    HttpFailure failure{static_cast<long>(error.value()), error.message(), phase};
    if (error == http::error::body_limit)
        failure = {static_cast<long>(tooLong.value()), "the reply is larger than 1 MiB", phase};
    else if (error == http::error::header_limit)
        failure = {static_cast<long>(tooLong.value()), "the reply's head is larger than 100 KiB",
                   phase};
    if (deadline > std::chrono::milliseconds::zero())
        failure.description += " (no complete reply within " + inWords(deadline) + ")";
    return failure;
}

} // namespace quillon
