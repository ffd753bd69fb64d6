#pragma once
// Reading a request address ("http://host:port/path?query") into what a plain HTTP/1.1
// exchange needs. No Qt here: the exchange is built on Windows without it.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace quillon {

// Where an exchange goes and what its request line asks for.
struct HttpAddress
{
    std::string host; // a name, an IPv4 address, or an IPv6 address without brackets
    std::uint16_t port = 80;
    std::string hostHeader; // "host" or "host:port" as the Host header writes it
    std::string target;     // path and query, "/" at least; never a fragment
};

// Why an address cannot be used.
enum class HttpAddressProblem {
    NotHttp,  // a scheme other than http ("https", "ftp", "file", ...)
    Malformed // no scheme, no host, a bad port, user information, blanks or control bytes
};

using HttpAddressResult = std::variant<HttpAddress, HttpAddressProblem>;

// The scheme is compared without regard to case. Bytes above 0x7F in the path or query (UTF-8
// of a non-ASCII character) are sent percent-encoded; blanks and control bytes make the
// address malformed rather than being passed into the request line.
HttpAddressResult parseHttpAddress(std::string_view url);

} // namespace quillon
