// The JSON body of a send request. The input is UTF-16 code units, little-endian, any of them
// (lone surrogates included): the first unit says how many of the rest are the phone, the rest
// after those is the message. The body is read back with nlohmann::json: one object, "phone"
// then "message", each the text as UTF-8 with every lone surrogate written as '?'.
#include "client/message_body.h"

#include "fuzz_check.h"
#include "utf8_reference.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using quillon::fuzz::printable;

// The units as they are, as a text box holds them: fromUtf16 would take a leading U+FEFF or
// U+FFFE for a byte order mark.
QString fromUnits(const std::u16string& units)
{
    return QString(reinterpret_cast<const QChar*>(units.data()),
                   static_cast<qsizetype>(units.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (units.empty())
        units += u'\0';
    const std::size_t phoneLength = std::min<std::size_t>(units.front(), units.size() - 1);
    const std::u16string phone = units.substr(1, phoneLength);
    const std::u16string message = units.substr(1 + phoneLength);

    const QByteArray body = quillon::sendMessageBody(fromUnits(phone), fromUnits(message));
    const std::string text = body.toStdString();
    const std::string expectedPhone = quillon::fuzz::utf16ToUtf8(phone, '?');
    const std::string expectedMessage = quillon::fuzz::utf16ToUtf8(message, '?');
    const std::string context = "body '" + printable(text) + "', phone '" +
                                printable(expectedPhone) + "', message '" +
                                printable(expectedMessage) + "'";

    FUZZ_EXPECT(quillon::fuzz::isValidUtf8(text), context);
    // The whole body must parse: a trailing byte or a second value would be an error here.
    const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text, nullptr, false);
    FUZZ_EXPECT(!parsed.is_discarded() && parsed.is_object() && parsed.size() == 2, context);
    auto member = parsed.begin();
    FUZZ_EXPECT(member.key() == "phone" && member->is_string(), context);
    FUZZ_EXPECT(member->get<std::string>() == expectedPhone, context);
    ++member;
    FUZZ_EXPECT(member.key() == "message" && member->is_string(), context);
    FUZZ_EXPECT(member->get<std::string>() == expectedMessage, context);
    // No white space between tokens: the body is as short as JSON lets it be.
    FUZZ_EXPECT(text == parsed.dump(), context);
    return 0;
}
