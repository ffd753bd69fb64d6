// The GET and POST against a real loopback server: what the caller gets back, what the server
// saw on the wire, and how each kind of failure is reported. How a failure reads to the user is
// in unit/client_http_transfer_test.cpp.
#include "client/http_transfer.h"

#include "loopback_server.h"
#include "qt_printers.h"

#include <boost/asio/error.hpp>

#include <gtest/gtest.h>

#include <QByteArray>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

using namespace std::chrono_literals;

namespace quillon {
namespace {

using test::CannedReply;
using test::LoopbackServer;
using test::RefusingLoopbackPort;

// A silent server is then given up after a second instead of twenty.
const TransferTimeouts Quick{1000ms, 1000ms, 1000ms};

// The length comes from the view and not from a terminator, so a NUL inside the text survives:
// nul_byte_kept expects three units, and a search for the end would leave only "a".
QString Text(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Takes the size from the view for the same reason as Text: the constructor without a size would
// end the bytes at the first NUL.
QByteArray Bytes(std::string_view bytes)
{
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The reply text, or a test failure naming the transfer failure.
std::optional<QString> ReplyText(const TransferResult& result)
{
    // ADD_FAILURE records the failure without leaving the function; an ASSERT would not compile
    // here, as it returns no value. The caller gets nullopt and has to stop before dereferencing
    // it, or compare the optional itself, since nullopt equals no text.
    if (const auto* failure = std::get_if<TransferFailure>(&result)) {
        ADD_FAILURE() << "transfer failed: " << failure->code << " "
                      << failure->description.toStdString();
        return std::nullopt;
    }
    return std::get<TransferReply>(result).text;
}

// ---------------------------------------------------------------------------------------------
// Reply bodies: whatever the status, the body comes back exactly, decoded by its charset.

struct ReplyCase
{
    const char* name;
    int status;
    // A view carries its own length, but one made from a plain literal ends at the first NUL. A
    // row with a NUL inside has to pass the length, as nul_byte_kept does with 3.
    std::string_view body;
    std::string contentType;
    std::u16string_view expected;
};

// The rows without a charset hold UTF-8 to be the default. In invalid_utf8_becomes_replacement the
// literal is split because a hex escape takes every hex digit after it, and "b" is one. The byte
// FF is never valid in UTF-8 and the final C3 lacks its second byte, so each becomes one U+FFFD.
// In the cut sequence the first E6 is followed by another lead byte: it alone is replaced, and E6
// 9D B1 still decodes to U+6771.
const ReplyCase ReplyCases[] = {
    {"ok_with_body", 200, "+49 170 1234567", "text/plain", u"+49 170 1234567"},
    {"server_error_body_returned", 500, "Internal error: no session", "text/plain",
     u"Internal error: no session"},
    {"not_found_body_returned", 404, "Cannot GET /phone", "text/html", u"Cannot GET /phone"},
    {"empty_body", 200, "", "text/plain", u""},
    {"braces_quotes_and_crlf_kept", 200, "{\"phone\":\"4917012345\"}\r\n  second line\r\n",
     "application/json", u"{\"phone\":\"4917012345\"}\r\n  second line\r\n"},
    {"nul_byte_kept", 200, std::string_view("a\0b", 3), "text/plain",
     std::u16string_view(u"a\0b", 3)},
    {"no_charset_is_utf8", 200, "Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC", "text/plain",
     u"Caf\u00e9 \u6771\u4eac"},
    {"utf8_charset", 200, "Caf\xC3\xA9", "application/json; charset=utf-8", u"Caf\u00e9"},
    {"invalid_utf8_becomes_replacement", 200,
     "a\xFF"
     "b\xC3",
     "text/plain; charset=UTF-8", u"a\uFFFDb\uFFFD"},
    // What fuzz/reply_text holds to: a cut sequence becomes one U+FFFD and the well-formed
    // sequence right after it comes through; a byte order mark in front is no text.
    {"cut_sequence_keeps_the_valid_rest", 200, "\xE6\xE6\x9D\xB1!", "text/plain",
     u"\uFFFD\u6771!"},
    {"utf8_byte_order_mark_dropped", 200, "\xEF\xBB\xBF{\"phone\":\"1\"}",
     "application/json; charset=utf-8", u"{\"phone\":\"1\"}"},
    {"latin1_charset", 200, "\xE9t\xE9", "text/plain; charset=ISO-8859-1", u"\u00e9t\u00e9"},
    {"latin1_quoted_any_case", 200, "\xE9t\xE9", "TEXT/PLAIN;CharSet=\"Latin1\"", u"\u00e9t\u00e9"},
    {"charset_among_other_parameters", 200, "\xE9", "text/plain; format=flowed; charset=iso-8859-1",
     u"\u00e9"},
    {"unknown_charset_falls_back_to_utf8", 200, "\xC3\xA9", "text/plain; charset=x-nonsense",
     u"\u00e9"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReplyCase. Without it a failing row would be shown as a dump of the struct's bytes.
void PrintTo(const ReplyCase& row, std::ostream* out)
{
    *out << row.name;
}

class HttpGetReply : public ::testing::TestWithParam<ReplyCase>
{
};

// Each row runs as a test of its own with a new server, so the count of one request holds for that
// row alone. A client that asked again after a 500 or a 404 would fail on the count even if the
// text were right.
TEST_P(HttpGetReply, ReturnsTheBodyAsDecodedText)
{
    const ReplyCase& row = GetParam();
    LoopbackServer server;
    server.reply("/phone", row.status, std::string(row.body), row.contentType);

    const std::optional<QString> text = ReplyText(httpGet(server.url("/phone"), Quick));

    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, Text(row.expected));
    EXPECT_EQ(server.requests().size(), 1u);
}

// The row's name becomes the end of the test's name, as in
// Table/HttpGetReply.ReturnsTheBodyAsDecodedText/empty_body. Names must therefore be unique in the
// table and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, HttpGetReply, ::testing::ValuesIn(ReplyCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(httpGet, ABodyPastTheLimitFailsWithItsReasonInWords)
{
    // Past Beast's own default cap (8 MB) as well: the limit is the program's, not the library's.
    LoopbackServer server;
    server.reply("/phone", 200, std::string(24 * 1024 * 1024, 'a'), "text/plain");

    const TransferResult result = httpGet(server.url("/phone"), Quick);

    const auto* failure = std::get_if<TransferFailure>(&result);
    ASSERT_NE(failure, nullptr) << "a 24 MB reply came back";
    // The whole string is compared, so the leading space, the code, the CR LF and the wording are
    // all fixed by this test. A change to the limit has to change the words here too.
    EXPECT_EQ(failureText(*failure), QStringLiteral(" 90\r\nthe reply is larger than 1 MiB"));
}

// ---------------------------------------------------------------------------------------------
// The request itself, as the server received it.

TEST(httpGet, SendsOneGetWithExactlyTheBotUserAgent)
{
    LoopbackServer server;
    server.reply("/phone", 200, "x");

    ASSERT_TRUE(ReplyText(httpGet(server.url("/phone"), Quick)));

    const std::vector<test::RecordedRequest> seen = server.requests();
    // Fatal, since seen[0] is read below and an empty list has no such element.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/phone");
    // Counted apart from the value, so that a second User-Agent beside the right one is noticed.
    EXPECT_EQ(seen[0].headerCount("User-Agent"), 1u);
    EXPECT_EQ(seen[0].header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
    EXPECT_EQ(seen[0].body, "");
}

TEST(httpGet, DoesNotFollowRedirects)
{
    LoopbackServer server;
    CannedReply moved;
    moved.status = 302;
    moved.body = "moved";
    moved.headers = {{"Location", "/phone"}};
    server.reply("/old", moved);
    // The redirect's target really answers, so a client that followed it would succeed with
    // "followed" and a second request, and fail both checks below.
    server.reply("/phone", 200, "followed");

    const std::optional<QString> text = ReplyText(httpGet(server.url("/old"), Quick));

    ASSERT_TRUE(text);
    EXPECT_EQ(*text, QStringLiteral("moved"));
    EXPECT_EQ(server.requests().size(), 1u);
}

// Sets or removes environment variables for one scope and puts the old values back.
class ScopedEnvironment final
{
public:
    ScopedEnvironment() = default;
    // Walks from the newest saved value to the oldest, so the oldest is written last. If a
    // variable holding A is set to B and then to C, the list is B, A: the loop puts back B, then
    // A.
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
    }
    // A copy would put the old values back a second time, at the end of its own scope.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const QByteArray& value)
    {
        // Has to come before the write, or the new value would be saved as the old one.
        save(name);
        qputenv(name.c_str(), value);
    }
    void unset(const std::string& name)
    {
        save(name);
        qunsetenv(name.c_str());
    }

private:
    void save(const std::string& name)
    {
        // Stays empty for a variable that was not set, which the destructor then removes; one set
        // to an empty string is put back as empty.
        std::optional<QByteArray> old;
        if (qEnvironmentVariableIsSet(name.c_str()))
            old = qgetenv(name.c_str());
        // Inserted in front, which gives the destructor its newest-first order.
        saved_.insert(saved_.begin(), {name, old});
    }

    std::vector<std::pair<std::string, std::optional<QByteArray>>> saved_;
};

TEST(HttpTransfer, ReachesTheLoopbackServerPastADeadProxyInTheEnvironment)
{
    RefusingLoopbackPort deadProxy;
    const QByteArray proxy = deadProxy.url().toUtf8();
    ScopedEnvironment environment;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        environment.set(name, proxy);
    // An exemption for local addresses inherited from the machine would bypass the proxy and let
    // the test pass for the wrong reason.
    for (const char* name : {"no_proxy", "NO_PROXY"})
        environment.unset(name);
    LoopbackServer server;
    server.reply("/phone", 200, "direct");
    server.reply("/send", 200, "success");

    const std::optional<QString> got = ReplyText(httpGet(server.url("/phone"), Quick));
    const std::optional<QString> posted =
        ReplyText(httpPostJson(server.url("/send"), QByteArrayLiteral("{}"), Quick));

    // The optionals are compared without a check first: a failed transfer gives nullopt, which is
    // unequal, and the remaining checks still run.
    EXPECT_EQ(got, QStringLiteral("direct"));
    EXPECT_EQ(posted, QStringLiteral("success"));
    EXPECT_EQ(server.requests().size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// The POST: the body goes out byte for byte as JSON, and the reply comes back like a GET's.

TEST(httpPostJson, SendsTheBodyExactlyWithTheJsonContentTypeAndNoExpect)
{
    struct Case
    {
        const char* name;
        QByteArray body;
    };
    // Large enough to take many writes, and beyond the size at which some clients ask for
    // "100 Continue" and wait for it before sending the body.
    const QByteArray large(2 * 1024 * 1024, 'x');
    // The length 10 in nul_and_high_bytes counts six bytes up to the opening quote of the value,
    // then the NUL, the FF, the closing quote and the brace.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"json", QByteArrayLiteral(R"({"phone":"49","message":"hi"})")},
        {"nul_and_high_bytes", Bytes(std::string_view("{\"a\":\"\0\xFF\"}", 10))},
        {"two_megabytes", large},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        LoopbackServer server;
        server.reply("/send", 200, "success");

        // Called without Quick, so these posts run under the default timeouts.
        const std::optional<QString> text = ReplyText(httpPostJson(server.url("/send"), row.body));

        EXPECT_EQ(text, QStringLiteral("success"));
        const std::vector<test::RecordedRequest> seen = server.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, "POST");
        EXPECT_EQ(seen[0].path, "/send");
        EXPECT_EQ(seen[0].headerCount("Content-Type"), 1u);
        EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
        EXPECT_EQ(seen[0].headerCount("Expect"), 0u);
        // Compared inside EXPECT_TRUE so that a mismatch reports the two sizes; EXPECT_EQ would
        // print the bodies, two megabytes each.
        EXPECT_TRUE(seen[0].body == row.body.toStdString())
            << "received " << seen[0].body.size() << " bytes, sent " << row.body.size();
    }
}

TEST(httpPostJson, ReturnsTheBodyOfAnErrorStatus)
{
    LoopbackServer server;
    server.reply("/send", 500, "<h1>Error</h1>\r\nnot ready\r\n", "text/html");

    EXPECT_EQ(ReplyText(httpPostJson(server.url("/send"), QByteArrayLiteral("{}"), Quick)),
              QStringLiteral("<h1>Error</h1>\r\nnot ready\r\n"));
}

// ---------------------------------------------------------------------------------------------
// Failures carry the library's code and its own words for it.

enum class Method { Get, Post };
enum class Target { RefusingPort, SilentServer, HttpsScheme, Malformed };

namespace asio_error = boost::asio::error;

struct FailureCase
{
    const char* name;
    Method method;
    Target target;
    // Kept as a full error_code, made from the asio enumerators in the table, because the test
    // needs both its number and its message.
    boost::system::error_code expected;
};

const FailureCase FailureCases[] = {
    {"get_refused", Method::Get, Target::RefusingPort, asio_error::connection_refused},
    {"get_silent_server_times_out", Method::Get, Target::SilentServer, asio_error::timed_out},
    {"get_https_not_allowed", Method::Get, Target::HttpsScheme,
     asio_error::operation_not_supported},
    {"get_malformed_address", Method::Get, Target::Malformed, asio_error::invalid_argument},
    {"post_refused", Method::Post, Target::RefusingPort, asio_error::connection_refused},
    {"post_silent_server_times_out", Method::Post, Target::SilentServer, asio_error::timed_out},
    {"post_https_not_allowed", Method::Post, Target::HttpsScheme,
     asio_error::operation_not_supported},
};

void PrintTo(const FailureCase& row, std::ostream* out)
{
    *out << row.name;
}

class HttpTransferFailure : public ::testing::TestWithParam<FailureCase>
{
protected:
    // Also prepares the server for the target, so it has to run before the transfer. The HTTPS row
    // points at a server that would answer plain HTTP, so a client that merely ignored the scheme
    // would get a reply and fail the test.
    QString urlFor(Target target)
    {
        switch (target) {
        case Target::RefusingPort:
            return refusing_.url("/phone");
        case Target::SilentServer:
            server_.silent("/phone");
            return server_.url("/phone");
        case Target::HttpsScheme:
            server_.reply("/phone", 200, "plain");
            return server_.url("/phone").replace(QStringLiteral("http:"), QStringLiteral("https:"));
        case Target::Malformed:
            return QStringLiteral("http://127.0.0.1:80/a b\n");
        }
        // Reached only by a value outside the enumerators, since each case above returns.
        return {};
    }

    // Members and not locals of urlFor, because the address it returns is used after it has
    // returned: both must last until the transfer is over.
    LoopbackServer server_;
    RefusingLoopbackPort refusing_;
};

TEST_P(HttpTransferFailure, ReportsTheLibraryCodeAndDescription)
{
    const FailureCase& row = GetParam();
    const QString url = urlFor(row.target);

    const TransferResult result = row.method == Method::Get
                                      ? httpGet(url, Quick)
                                      : httpPostJson(url, QByteArrayLiteral("{}"), Quick);

    const auto* failure = std::get_if<TransferFailure>(&result);
    ASSERT_NE(failure, nullptr) << "got a reply instead of a failure";
    EXPECT_EQ(failure->code, row.expected.value());
    // The message is in the system's own encoding, hence the conversion from local 8-bit. Both
    // sides come from the same machine, so a translated message does not break the comparison.
    EXPECT_EQ(failure->description, QString::fromLocal8Bit(row.expected.message()));
    // Guards the line above, which two empty strings would satisfy.
    EXPECT_FALSE(failure->description.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, HttpTransferFailure, ::testing::ValuesIn(FailureCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace quillon
