// A request address. Whatever the bytes, an address that is taken can go into a request line
// and a Host header as it is, and writing it out again ("http://" + Host header + target) reads
// back to the same address.
#include "http/http_address.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace {

using quillon::HttpAddress;
using quillon::fuzz::printable;

// Used for both the first and the second parse, so a mismatch prints the two addresses in the same
// form.
std::string describe(const HttpAddress& address)
{
    return "host '" + printable(address.host) + "' port " + std::to_string(address.port) +
           " Host '" + printable(address.hostHeader) + "' target '" + printable(address.target) +
           "'";
}

// Refuses spaces, control characters, DEL and everything beyond ASCII, since a space or line break
// would end the request line's field early. Empty text passes, so the caller tests the target for
// emptiness itself.
bool fitsARequestLine(std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string url(reinterpret_cast<const char*>(data), size);
    const quillon::HttpAddressResult parsed = quillon::parseHttpAddress(url);
    const auto* address = std::get_if<HttpAddress>(&parsed);
    // A refusal is a valid outcome for any bytes; the checks below bind only addresses that were
    // taken.
    if (address == nullptr)
        return 0;
    const std::string context = "url '" + printable(url) + "': " + describe(*address);

    FUZZ_EXPECT(!address->host.empty() && address->port != 0, context);
    FUZZ_EXPECT(!address->target.empty() && address->target.front() == '/', context);
    // A fragment stays with the client and is not part of an HTTP request target.
    FUZZ_EXPECT(address->target.find('#') == std::string::npos, context);
    FUZZ_EXPECT(fitsARequestLine(address->target) && fitsARequestLine(address->hostHeader),
                context);
    // A colon inside the host marks an IPv6 literal, held without its brackets. Host "::1" with
    // port 8080 must give the header "[::1]:8080", and with port 80, the default for http, just
    // "[::1]".
    const bool bracketed = address->host.find(':') != std::string::npos;
    const std::string host = bracketed ? "[" + address->host + "]" : address->host;
    const std::string port = address->port == 80 ? "" : ":" + std::to_string(address->port);
    FUZZ_EXPECT(address->hostHeader == host + port, context);

    // The header already carries brackets and any port other than 80, so this rebuilds a full
    // address from the parsed parts alone. All four fields must then match, which shows that
    // parsing settles after one pass.
    const quillon::HttpAddressResult again =
        quillon::parseHttpAddress("http://" + address->hostHeader + address->target);
    const auto* same = std::get_if<HttpAddress>(&again);
    FUZZ_EXPECT(same != nullptr, context + ", written out again: refused");
    FUZZ_EXPECT(same->host == address->host && same->port == address->port &&
                    same->hostHeader == address->hostHeader && same->target == address->target,
                context + ", written out again: " + describe(*same));
    return 0;
}
