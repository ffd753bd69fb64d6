// Reading request addresses: what reaches the connection and the request line, and what is
// refused before anything is sent.
#include "http/http_address.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quillon {
namespace {

// Runs parseHttpAddress() over two tables, one of addresses it must split into parts and one of
// addresses it must refuse. The result is a variant, so each test first makes sure which
// alternative it holds and only then compares the contents. A row's name becomes part of its
// test's name. Nothing is sent or resolved here; the rows are judged on their text alone.
struct UsableCase
{
    // Goes into the gtest name, so it may hold only letters, digits and underscores and must be
    // unique in its table.
    const char* name;
    std::string url;
    // Letter case stays as typed, and an IPv6 address loses its brackets here: "[::1]" gives
    // "::1".
    std::string host;
    std::uint16_t port;
    std::string hostHeader;
    std::string target;
};

// Bytes beyond ASCII are percent-encoded, while an escape already there is kept: %20 must not
// become %2520.
const UsableCase UsableCases[] = {
    {"bot_address", "http://127.0.0.1:3033/phone", "127.0.0.1", 3033, "127.0.0.1:3033", "/phone"},
    {"scheme_in_capitals_no_path", "HTTP://Example.org", "Example.org", 80, "Example.org", "/"},
    {"default_port_left_out_of_host_header", "http://h:80/p", "h", 80, "h", "/p"},
    {"empty_port_is_the_default", "http://h:/p", "h", 80, "h", "/p"},
    {"query_kept_fragment_dropped", "http://h/p?q=1&r=%20#frag", "h", 80, "h", "/p?q=1&r=%20"},
    {"query_without_path", "http://h?x=1", "h", 80, "h", "/?x=1"},
    {"ipv6_with_port", "http://[::1]:8080/x", "::1", 8080, "[::1]:8080", "/x"},
    {"utf8_path_percent_encoded", "http://h/caf\xC3\xA9", "h", 80, "h", "/caf%C3%A9"},
};

// gtest finds this through the argument's namespace, so it has to stay beside the type.
void PrintTo(const UsableCase& row, std::ostream* out)
{
    *out << row.name;
}

class UsableAddress : public ::testing::TestWithParam<UsableCase>
{
};

TEST_P(UsableAddress, GivesHostPortHostHeaderAndTarget)
{
    const UsableCase& row = GetParam();

    const HttpAddressResult result = parseHttpAddress(row.url);

    // Null when the parser refused the address; the assertion then ends the test before the
    // pointer is used.
    const auto* address = std::get_if<HttpAddress>(&result);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->host, row.host);
    EXPECT_EQ(address->port, row.port);
    EXPECT_EQ(address->hostHeader, row.hostHeader);
    EXPECT_EQ(address->target, row.target);
}

INSTANTIATE_TEST_SUITE_P(Table, UsableAddress, ::testing::ValuesIn(UsableCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct RefusedCase
{
    const char* name;
    std::string url;
    // NotHttp is for another scheme that was named; an address with no scheme at all is Malformed.
    HttpAddressProblem problem;
};

// Ports run from 1 to 65535, so 0 and 65536 stand just outside either end. A line break in the
// path would end the request line early and turn the rest into a header of its own.
const RefusedCase RefusedCases[] = {
    {"https", "https://127.0.0.1:3033/phone", HttpAddressProblem::NotHttp},
    {"ftp", "ftp://127.0.0.1/", HttpAddressProblem::NotHttp},
    {"file", "file:///etc/passwd", HttpAddressProblem::NotHttp},
    {"http_with_a_suffix", "httpx://h/", HttpAddressProblem::NotHttp},
    {"no_scheme", "127.0.0.1:3033/phone", HttpAddressProblem::Malformed},
    {"empty", "", HttpAddressProblem::Malformed},
    {"scheme_only", "http://", HttpAddressProblem::Malformed},
    {"no_host", "http://:3033/phone", HttpAddressProblem::Malformed},
    {"port_zero", "http://h:0/", HttpAddressProblem::Malformed},
    {"port_too_large", "http://h:65536/", HttpAddressProblem::Malformed},
    {"port_not_a_number", "http://h:30a3/", HttpAddressProblem::Malformed},
    {"user_information", "http://user:secret@h/", HttpAddressProblem::Malformed},
    {"blank_in_path", "http://127.0.0.1:80/a b", HttpAddressProblem::Malformed},
    {"line_break_in_path", "http://h/a\r\nX-Injected: 1", HttpAddressProblem::Malformed},
    {"unclosed_ipv6", "http://[::1/", HttpAddressProblem::Malformed},
    // Found by fuzz/http_address: taken before, and resolved as a name.
    {"brackets_around_no_ipv6_address", "http://[011]:/", HttpAddressProblem::Malformed},
    {"brackets_around_one_colon", "http://[1:2]/", HttpAddressProblem::Malformed},
    {"control_byte_in_host", "http://h\x01/", HttpAddressProblem::Malformed},
};

void PrintTo(const RefusedCase& row, std::ostream* out)
{
    *out << row.name;
}

class RefusedAddress : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(RefusedAddress, NamesTheProblem)
{
    const RefusedCase& row = GetParam();

    const HttpAddressResult result = parseHttpAddress(row.url);

    const auto* problem = std::get_if<HttpAddressProblem>(&result);
    ASSERT_NE(problem, nullptr) << "the address was taken";
    EXPECT_EQ(*problem, row.problem);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedAddress, ::testing::ValuesIn(RefusedCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace quillon
