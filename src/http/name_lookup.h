#pragma once
// The lookup of a host name for the exchange, with a deadline and a stop. The system resolver
// cannot be stopped, so the lookup runs on a thread of its own: when the deadline passes first
// the caller gives up and leaves the thread to finish on its own. Addresses given as numbers
// never come here.

#include "http/http_address.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <stop_token>
#include <vector>

namespace quillon {

// The addresses of `address.host` at `address.port` into `endpoints`; "timed out" when the
// deadline passes first, "aborted" on a stop, or the resolver's own error.
boost::system::error_code lookUpName(const HttpAddress& address,
                                     std::chrono::steady_clock::time_point deadline,
                                     const std::stop_token& stop,
                                     std::vector<boost::asio::ip::tcp::endpoint>& endpoints);

} // namespace quillon
