// A reply body decoded by the charset its Content-Type names. The input is the Content-Type up
// to the first line feed, then the body; without a line feed there is no Content-Type at all.
//
// Whatever the bytes: under UTF-8 (named, or by default) well-formed text comes back exactly and
// ill-formed bytes neither swallow nor invent any of the well-formed characters around them (a
// byte order mark in front is a signature, not text: it is dropped); under Latin-1 every byte is
// one character; under any other name nothing breaks.
#include "client/reply_text.h"

#include "fuzz_check.h"
#include "utf8_reference.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using quillon::fuzz::printable;

// The charset the program should pick, by this target's own reading of the Content-Type: the
// first "charset=" parameter after the media type, unquoted, any case.
enum class Expected { Utf8, Latin1, Other };

std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

Expected expectedCharset(const std::string* contentType)
{
    if (contentType == nullptr)
        return Expected::Utf8;
    std::string_view rest(*contentType);
    // A NUL ends the header value as the program receives it, a C string.
    rest = rest.substr(0, rest.find('\0'));
    std::size_t semicolon = rest.find(';');
    while (semicolon != std::string_view::npos) {
        rest.remove_prefix(semicolon + 1);
        semicolon = rest.find(';');
        const std::string_view parameter = trimmed(rest.substr(0, semicolon));
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos ||
            lower(std::string(trimmed(parameter.substr(0, equals)))) != "charset")
            continue;
        std::string_view value = trimmed(parameter.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = trimmed(value.substr(1, value.size() - 2));
        const std::string name = lower(std::string(value));
        if (name.empty() || name == "utf-8" || name == "utf8")
            return Expected::Utf8;
        for (const char* latin1 :
             {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1", "l1"})
            if (name == latin1)
                return Expected::Latin1;
        return Expected::Other;
    }
    return Expected::Utf8;
}

std::u32string withoutReplacements(std::u32string text)
{
    std::erase(text, U'\uFFFD');
    return text;
}

std::u32string codePoints(const QString& text)
{
    std::u32string out;
    for (const char32_t c : text.toUcs4())
        out += c;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineFeed = input.find('\n');
    std::string contentType;
    std::string body = input;
    if (lineFeed != std::string::npos) {
        contentType = input.substr(0, lineFeed);
        body = input.substr(lineFeed + 1);
    }
    const std::string* named = lineFeed == std::string::npos ? nullptr : &contentType;
    const QByteArray bytes(body.data(), static_cast<qsizetype>(body.size()));

    const QString text =
        quillon::decodeReplyBody(bytes, named == nullptr ? nullptr : named->c_str());

    const std::string context = "Content-Type '" + printable(contentType) + "', body '" +
                                printable(body) + "', text '" + printable(text.toStdString()) + "'";
    switch (expectedCharset(named)) {
    case Expected::Utf8: {
        const std::string_view signature = "\xEF\xBB\xBF";
        const std::string_view textBytes =
            std::string_view(body).substr(body.starts_with(signature) ? signature.size() : 0);
        if (quillon::fuzz::isValidUtf8(textBytes))
            FUZZ_EXPECT(text.toStdString() == textBytes, context);
        FUZZ_EXPECT(withoutReplacements(codePoints(text)) ==
                        withoutReplacements(quillon::fuzz::validCharacters(textBytes)),
                    context);
        break;
    }
    case Expected::Latin1: {
        FUZZ_EXPECT(text.size() == bytes.size(), context);
        for (qsizetype i = 0; i < text.size() && i < bytes.size(); ++i)
            FUZZ_EXPECT(text[i].unicode() == static_cast<unsigned char>(bytes[i]), context);
        break;
    }
    case Expected::Other:
        break;
    }
    return 0;
}
