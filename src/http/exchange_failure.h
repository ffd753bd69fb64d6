#pragma once
// How a failed exchange is told: the library's code and description, except where the exchange's
// own limits ended it, which say so in words a user can act on.

#include "http/http_exchange.h"

#include <boost/system/error_code.hpp>

#include <chrono>

namespace quillon {

// The exchange's own verdicts on a reply's head, told as the parser's errors are: a line past
// ReplyFieldLimit, and a head the parser took but could not store.
boost::system::error_code headLineTooLong();
boost::system::error_code headMalformed();

// The failure of `error` in `phase`. A reply past ReplyBodyLimit or ReplyHeadLimit is a message
// too long (EMSGSIZE) that names the limit, as is a line of the head past ReplyFieldLimit; a head
// that cannot be stored is a bad message (EBADMSG); `deadline` above zero says the whole exchange's
// deadline of that length ended it ("... (no complete reply within 10 s)").
HttpFailure failureOf(const boost::system::error_code& error, HttpPhase phase,
                      std::chrono::milliseconds deadline = std::chrono::milliseconds::zero());

} // namespace quillon
