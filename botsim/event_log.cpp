#include "event_log.h"

#include <chrono>
#include <cstdio>

namespace quillon::botsim {
namespace {

// Taken before main runs, so the stamps count from the start of the process.
const auto ProcessStart = std::chrono::steady_clock::now();

} // namespace

void logEvent(const std::string& text)
{
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - ProcessStart;
    // One call per line: stdio locks the stream, so lines from the HTTP threads never interleave.
    std::fprintf(stderr, "Bot [%6.1fs] %s\n", elapsed.count(), text.c_str());
}

} // namespace quillon::botsim
