#pragma once
// A plain UTF-8 reader and writer written from the encoding's definition, to check the program's
// decoding and encoding against something that shares no code with them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::fuzz {

// The code point of the well-formed sequence at `at` and its length, or nothing when the bytes
// there start no well-formed sequence (a stray continuation byte, a cut or overlong sequence, a
// surrogate, a value past U+10FFFF).
struct Utf8Step
{
    char32_t codePoint;
    std::size_t length;
};

inline std::optional<Utf8Step> readUtf8(std::string_view bytes, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return Utf8Step{lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (at + length > bytes.size())
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return std::nullopt;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return Utf8Step{value, length};
}

inline bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const std::optional<Utf8Step> step = readUtf8(bytes, at);
        if (!step)
            return false;
        at += step->length;
    }
    return true;
}

// The well-formed characters of `bytes` in order, every ill-formed byte left out.
inline std::u32string validCharacters(std::string_view bytes)
{
    std::u32string out;
    for (std::size_t at = 0; at < bytes.size();) {
        if (const std::optional<Utf8Step> step = readUtf8(bytes, at)) {
            out += step->codePoint;
            at += step->length;
        } else {
            ++at;
        }
    }
    return out;
}

inline void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 code units as UTF-8, each lone surrogate written as `loneSurrogate`.
inline std::string utf16ToUtf8(std::u16string_view units, char loneSurrogate)
{
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) +
                                (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (high || low) {
            out += loneSurrogate;
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

} // namespace quillon::fuzz
