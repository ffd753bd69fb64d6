#include "http/http_address.h"

#include <boost/asio/ip/address_v6.hpp>

#include <algorithm>
#include <cctype>

namespace quillon {

namespace {

constexpr std::string_view SchemeSeparator = "://";
constexpr std::uint16_t DefaultHttpPort = 80;
constexpr unsigned LargestPort = 65535;

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isSchemeCharacter(char c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.';
}

bool isHttpScheme(std::string_view scheme)
{
    return scheme.size() == 4 &&
           std::equal(scheme.begin(), scheme.end(), "http", [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// Letters, digits and the few marks a host name or an IPv4 address can hold.
bool isHostCharacter(char c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isIpv6Character(char c)
{
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
           c == '.';
}

// The port digits after the colon; empty means the default.
bool readPort(std::string_view digits, std::uint16_t& port)
{
    if (digits.empty()) {
        port = DefaultHttpPort;
        return true;
    }
    if (digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), isAsciiDigit))
        return false;
    unsigned value = 0;
    for (const char digit : digits)
        value = value * 10 + static_cast<unsigned>(digit - '0');
    if (value == 0 || value > LargestPort)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// "host", "host:port", "[v6]" or "[v6]:port" into the address; false when it is none of these.
bool readAuthority(std::string_view authority, HttpAddress& address)
{
    std::string_view portDigits;
    std::string bracketedHost;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        const std::string_view inside = authority.substr(1, close - 1);
        if (inside.empty() || !std::all_of(inside.begin(), inside.end(), isIpv6Character))
            return false;
        // Brackets hold an IPv6 address and nothing else: "[011]" would otherwise go to the
        // resolver as a name, which reads it as the IPv4 address 0.0.0.9.
        boost::system::error_code notIpv6;
        boost::asio::ip::make_address_v6(std::string(inside), notIpv6);
        if (notIpv6)
            return false;
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':')
            return false;
        portDigits = after.empty() ? after : after.substr(1);
        address.host = std::string(inside);
        bracketedHost = "[" + address.host + "]";
    } else {
        const std::size_t colon = authority.find(':');
        const std::string_view host = authority.substr(0, colon);
        if (host.empty() || !std::all_of(host.begin(), host.end(), isHostCharacter))
            return false;
        portDigits =
            colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
        address.host = std::string(host);
        bracketedHost = address.host;
    }
    if (!readPort(portDigits, address.port))
        return false;
    address.hostHeader = bracketedHost;
    if (address.port != DefaultHttpPort)
        address.hostHeader += ":" + std::to_string(address.port);
    return true;
}

// Path and query as the request line carries them: blanks and control bytes would split or
// end that line, so they are refused; bytes above 0x7F are percent-encoded.
bool readTarget(std::string_view pathAndQuery, std::string& target)
{
    static constexpr char HexDigits[] = "0123456789ABCDEF";
    if (pathAndQuery.empty() || pathAndQuery.front() != '/')
        target = "/";
    for (const char c : pathAndQuery) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F)
            return false;
        if (byte >= 0x80) {
            target += '%';
            target += HexDigits[byte >> 4];
            target += HexDigits[byte & 0x0F];
        } else {
            target += c;
        }
    }
    return true;
}

} // namespace

HttpAddressResult parseHttpAddress(std::string_view url)
{
    const std::size_t separator = url.find(SchemeSeparator);
    if (separator == std::string_view::npos || separator == 0)
        return HttpAddressProblem::Malformed;
    const std::string_view scheme = url.substr(0, separator);
    if (!isAsciiLetter(scheme.front()) ||
        !std::all_of(scheme.begin(), scheme.end(), isSchemeCharacter))
        return HttpAddressProblem::Malformed;
    if (!isHttpScheme(scheme))
        return HttpAddressProblem::NotHttp;

    const std::string_view rest = url.substr(separator + SchemeSeparator.size());
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string_view afterAuthority = rest.substr(authorityEnd);
    // The fragment belongs to the reader of the page; it is never sent.
    const std::string_view pathAndQuery = afterAuthority.substr(0, afterAuthority.find('#'));

    HttpAddress address;
    if (!readAuthority(rest.substr(0, authorityEnd), address) ||
        !readTarget(pathAndQuery, address.target))
        return HttpAddressProblem::Malformed;
    return address;
}

} // namespace quillon
