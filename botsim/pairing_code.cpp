/*
 * Builds a random text by drawing bytes from the caller's generator, encoding them as base64 and
 * joining the pieces with commas. The byte counts alone fix the length, so codes differ in content
 * but not in size. The generator advances with every call, which makes successive codes differ.
 */
#include "pairing_code.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillon::botsim {
namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = bytes.size() - at;
        std::uint32_t group = std::uint32_t{bytes[at]} << 16;
        if (left > 1)
            group |= std::uint32_t{bytes[at + 1]} << 8;
        if (left > 2)
            group |= bytes[at + 2];
        text += Alphabet[(group >> 18) & 63];
        text += Alphabet[(group >> 12) & 63];
        // Missing bytes count as zero bits and their places become '='. The single byte 0xFF gives
        // the values 63 and 48, so "/w==".
        text += left > 1 ? Alphabet[(group >> 6) & 63] : '=';
        text += left > 2 ? Alphabet[group & 63] : '=';
    }
    return text;
}

std::string randomBase64(std::mt19937_64& random, std::size_t byteCount)
{
    // Drawn as unsigned because the standard distribution does not support 8-bit types; the range
    // keeps the cast below lossless.
    std::uniform_int_distribution<unsigned> byte(0, 255);
    std::vector<std::uint8_t> bytes(byteCount);
    for (auto& value : bytes)
        value = static_cast<std::uint8_t>(byte(random));
    return base64(bytes);
}

} // namespace

std::string makePairingCode(std::mt19937_64& random)
{
    // 2 + 100 + 3 * (1 + 44) = 237 characters.
    std::string code = "2@" + randomBase64(random, 75);
    for (int key = 0; key < 3; ++key)
        code += "," + randomBase64(random, 32);
    return code;
}

} // namespace quillon::botsim
