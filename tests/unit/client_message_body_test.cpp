// The JSON body of a send request: exact bytes for the characters that matter, a round trip
// over random texts, and the body as the bot's server receives it.
#include "client/message_body.h"

#include "client/http_transfer.h"
#include "loopback_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace std::string_view_literals;

namespace quillon {
namespace {

QString Text(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

struct BodyCase
{
    const char* name;
    std::u16string_view phone;
    std::u16string_view message;
    std::string_view expected; // the body's bytes, written out by hand
};

// Non-ASCII expectations are spelled as UTF-8 bytes: é is C3 A9, 東京 is E6 9D B1 E4 BA AC,
// U+1F600 is F0 9F 98 80.
const BodyCase BodyCases[] = {
    {"both_empty", u"", u"", R"({"phone":"","message":""})"},
    {"apostrophe_as_typed", u"+4917012345", u"don't",
     R"({"phone":"+4917012345","message":"don't"})"},
    {"quotation_mark_escaped", u"1", u"say \"hi\"", R"({"phone":"1","message":"say \"hi\""})"},
    {"reverse_solidus_escaped", u"1", u"C:\\temp\\new",
     R"({"phone":"1","message":"C:\\temp\\new"})"},
    {"solidus_as_typed", u"1", u"a/b", R"({"phone":"1","message":"a/b"})"},
    {"cr_lf_tab_short_escapes", u"1", u"a\r\nb\tc", R"({"phone":"1","message":"a\r\nb\tc"})"},
    {"backspace_form_feed_short_escapes", u"1", u"\b\f", R"({"phone":"1","message":"\b\f"})"},
    {"nul_as_u0000", u"1", u"\0x"sv, R"({"phone":"1","message":"\u0000x"})"},
    {"u0001_as_hex_escape", u"1", u"\x01", R"({"phone":"1","message":"\u0001"})"},
    {"u001f_as_lowercase_hex_escape", u"1", u"\x1f", R"({"phone":"1","message":"\u001f"})"},
    {"del_as_typed", u"1", u"a\x7f", "{\"phone\":\"1\",\"message\":\"a\x7f\"}"},
    {"latin_letter_as_utf8", u"1", u"caf\u00e9", "{\"phone\":\"1\",\"message\":\"caf\xC3\xA9\"}"},
    {"cjk_as_utf8", u"1", u"\u6771\u4eac",
     "{\"phone\":\"1\",\"message\":\"\xE6\x9D\xB1\xE4\xBA\xAC\"}"},
    {"emoji_as_utf8", u"1", u"\U0001F600", "{\"phone\":\"1\",\"message\":\"\xF0\x9F\x98\x80\"}"},
    {"phone_escaped_too", u"\"+49\"\n", u"x", R"({"phone":"\"+49\"\n","message":"x"})"},
    // Qt writes a lone surrogate as a question mark; the body stays valid UTF-8.
    {"lone_surrogate_replaced", u"1", u"a\xD800z", R"({"phone":"1","message":"a?z"})"},
};

void PrintTo(const BodyCase& row, std::ostream* out)
{
    *out << row.name;
}

class SendMessageBodyBytes : public ::testing::TestWithParam<BodyCase>
{
};

TEST_P(SendMessageBodyBytes, MatchesTheHandWrittenBody)
{
    const BodyCase& row = GetParam();
    const QByteArray body = sendMessageBody(Text(row.phone), Text(row.message));
    EXPECT_EQ(body.toStdString(), std::string(row.expected));
}

INSTANTIATE_TEST_SUITE_P(Table, SendMessageBodyBytes, ::testing::ValuesIn(BodyCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// Round trip over random texts: any text, control and non-ASCII characters included, parses
// back to itself.

// QUILLON_TEST_SEED repeats a failed run; otherwise each run tries new texts.
std::uint32_t TestSeed()
{
    if (const char* fixed = std::getenv("QUILLON_TEST_SEED"))
        return static_cast<std::uint32_t>(std::strtoul(fixed, nullptr, 10));
    return std::random_device{}();
}

// Weighted towards the characters that need care: control characters, the escaped pair, the
// characters written as typed, and every UTF-8 length.
QString RandomText(std::mt19937& random)
{
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<int> kind(0, 9);
    std::vector<char32_t> codePoints;
    for (int i = length(random); i > 0; --i) {
        const auto pick = [&](char32_t low, char32_t high) {
            return std::uniform_int_distribution<char32_t>(low, high)(random);
        };
        switch (kind(random)) {
        case 0:
        case 1:
            codePoints.push_back(pick(0x00, 0x1F));
            break;
        case 2: {
            constexpr char32_t special[] = {U'"', U'\\', U'/', U'\'', 0x7F};
            codePoints.push_back(special[pick(0, 4)]);
            break;
        }
        case 3:
        case 4:
            codePoints.push_back(pick(0x20, 0x7E));
            break;
        case 5:
            codePoints.push_back(pick(0x80, 0x7FF));
            break;
        case 6:
        case 7: {
            char32_t c = pick(0x800, 0xFFFD - 0x800);
            if (c >= 0xD800) // step over the surrogates: they are no characters
                c += 0x800;
            codePoints.push_back(c);
            break;
        }
        default:
            codePoints.push_back(pick(0x10000, 0x10FFFF));
            break;
        }
    }
    return QString::fromUcs4(codePoints.data(), static_cast<qsizetype>(codePoints.size()));
}

// The body parses as an object with "phone" then "message", holding exactly the two texts.
void ExpectParsesBackTo(const std::string& body, const QString& phone, const QString& message)
{
    nlohmann::ordered_json parsed;
    try {
        parsed = nlohmann::ordered_json::parse(body);
    } catch (const nlohmann::json::exception& error) {
        ADD_FAILURE() << "body does not parse: " << error.what();
        return;
    }
    ASSERT_TRUE(parsed.is_object());
    ASSERT_EQ(parsed.size(), 2u);
    auto member = parsed.begin();
    EXPECT_EQ(member.key(), "phone");
    EXPECT_EQ(member.value(), phone.toStdString());
    ++member;
    EXPECT_EQ(member.key(), "message");
    EXPECT_EQ(member.value(), message.toStdString());
}

TEST(SendMessageBodyRoundTrip, RandomTextsParseBackUnchanged)
{
    const std::uint32_t seed = TestSeed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (QUILLON_TEST_SEED repeats it)");
    std::mt19937 random(seed);
    for (int i = 0; i < 3000 && !HasFailure(); ++i) {
        const QString phone = RandomText(random);
        const QString message = RandomText(random);
        SCOPED_TRACE("case " + std::to_string(i) + ": message " + message.toStdString());
        const std::string body = sendMessageBody(phone, message).toStdString();

        // No white space between the tokens, and no control byte left raw inside the strings.
        EXPECT_TRUE(body.starts_with(R"({"phone":")")) << body;
        EXPECT_TRUE(body.ends_with(R"("})")) << body;
        EXPECT_TRUE(std::none_of(body.begin(), body.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20;
        })) << body;
        ExpectParsesBackTo(body, phone, message);
    }
}

TEST(SendMessageBodyRoundTrip, PostedBodiesParseBackOnTheServer)
{
    const std::uint32_t seed = TestSeed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (QUILLON_TEST_SEED repeats it)");
    std::mt19937 random(seed);
    test::LoopbackServer server;
    server.reply("/send", 200, "success");

    constexpr int Posts = 50;
    std::vector<std::pair<QString, QString>> sent;
    for (int i = 0; i < Posts; ++i) {
        sent.emplace_back(RandomText(random), RandomText(random));
        const TransferResult result = httpPostJson(
            server.url("/send"), sendMessageBody(sent.back().first, sent.back().second));
        ASSERT_TRUE(std::holds_alternative<QString>(result)) << "post " << i << " failed";
    }

    const std::vector<test::RecordedRequest> received = server.requests();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(Posts));
    for (int i = 0; i < Posts && !HasFailure(); ++i) {
        SCOPED_TRACE("post " + std::to_string(i));
        ExpectParsesBackTo(received[static_cast<std::size_t>(i)].body,
                           sent[static_cast<std::size_t>(i)].first,
                           sent[static_cast<std::size_t>(i)].second);
    }
}

} // namespace
} // namespace quillon
