#pragma once
// What a fuzz target asserts. A broken property aborts the run, so libFuzzer keeps the input as
// a crash and prints how to replay it.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quillon::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line,
                              const std::string& detail)
{
    std::fprintf(stderr, "\n%s:%d: property broken: %s\n  %s\n", file, line, what, detail.c_str());
    std::abort();
}

// Printable form of bytes for a failure message: escapes for everything outside ASCII's
// printable range, cut after `most` bytes.
inline std::string printable(const std::string& bytes, std::size_t most = 160)
{
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < most; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += static_cast<char>(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    if (bytes.size() > most)
        out += "... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

} // namespace quillon::fuzz

// Checks a property of the reader under test; `detail` is evaluated only when it fails.
#define FUZZ_EXPECT(condition, detail)                                                             \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::quillon::fuzz::fail(#condition, __FILE__, __LINE__, (detail));                       \
    } while (false)
