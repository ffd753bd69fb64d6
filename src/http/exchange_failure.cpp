/*
 * Turns the error code that ended an exchange into the HttpFailure its caller gets. failureOf
 * starts from the library's code and message and replaces them where a reply broke a limit or its
 * head could not be stored. The two head verdicts are ordinary error codes, so they pass through
 * the exchange like parser errors and are recognised here by comparison.
 */
#include "http/exchange_failure.h"

#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/system/error_code.hpp>

#include <string>

namespace quillon {
namespace {

std::string inWords(std::chrono::milliseconds limit)
{
    // The cast drops fractions, so only whole seconds compare equal: 10000 ms gives "10 s", 1500
    // ms stays "1500 ms".
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(limit);
    return whole.count() > 0 && whole == limit ? std::to_string(whole.count()) + " s"
                                               : std::to_string(limit.count()) + " ms";
}

std::string inKiB(std::size_t bytes)
{
    // Rounds down: 1536 bytes would read "1 KiB".
    return std::to_string(bytes / 1024) + " KiB";
}

} // namespace

boost::system::error_code headLineTooLong()
{
    return boost::system::errc::make_error_code(boost::system::errc::value_too_large);
}

boost::system::error_code headMalformed()
{
    return boost::system::errc::make_error_code(boost::system::errc::bad_message);
}

HttpFailure failureOf(const boost::system::error_code& error, HttpPhase phase,
                      std::chrono::milliseconds deadline)
{
    namespace http = boost::beast::http;
    // Beast's own words ("body limit exceeded") would not tell a user how much.
    const boost::system::error_code tooLong = boost::asio::error::message_size;
    HttpFailure failure{static_cast<long>(error.value()), error.message(), phase};
    // The three size limits share one code; a malformed head keeps its own.
    if (error == http::error::body_limit)
        failure = {static_cast<long>(tooLong.value()), "the reply is larger than 1 MiB", phase};
    else if (error == http::error::header_limit)
        failure = {static_cast<long>(tooLong.value()),
                   "the reply's head is larger than " + inKiB(ReplyHeadLimit), phase};
    else if (error == headLineTooLong())
        failure = {static_cast<long>(tooLong.value()),
                   "a line of the reply's head is larger than " + inKiB(ReplyFieldLimit), phase};
    else if (error == headMalformed())
        failure.description = "the reply's head is malformed";
    // Added last, so it follows whichever description was chosen above.
    if (deadline > std::chrono::milliseconds::zero())
        failure.description += " (no complete reply within " + inWords(deadline) + ")";
    return failure;
}

} // namespace quillon
