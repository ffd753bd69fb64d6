// The JSON body of a send request: exact bytes for the characters that matter and a round trip
// over random texts. The body as a server receives it is in integration/.
#include "client/message_body.h"

#include "random_message_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace std::string_view_literals;

namespace quillon {
namespace {

using test::expectParsesBackTo;
using test::randomText;
using test::testSeed;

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

TEST(SendMessageBodyRoundTrip, RandomTextsParseBackUnchanged)
{
    const std::uint32_t seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (QUILLON_TEST_SEED repeats it)");
    std::mt19937 random(seed);
    for (int i = 0; i < 3000 && !HasFailure(); ++i) {
        const QString phone = randomText(random);
        const QString message = randomText(random);
        SCOPED_TRACE("case " + std::to_string(i) + ": message " + message.toStdString());
        const std::string body = sendMessageBody(phone, message).toStdString();

        // No white space between the tokens, and no control byte left raw inside the strings.
        EXPECT_TRUE(body.starts_with(R"({"phone":")")) << body;
        EXPECT_TRUE(body.ends_with(R"("})")) << body;
        EXPECT_TRUE(std::none_of(body.begin(), body.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20;
        })) << body;
        expectParsesBackTo(body, phone, message);
    }
}

} // namespace
} // namespace quillon
