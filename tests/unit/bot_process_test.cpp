// How a process ended, in the words of the panel's notices and log: exit codes (Windows crash
// codes in hex, as Windows writes them) and signals by name. The real processes that end these
// ways are in integration/bot_process_tree_test.cpp.
#include "platform/bot_process.h"

#include "qt_printers.h"

#include <gtest/gtest.h>

namespace quillon::test {
namespace {

TEST(DescribeExitTest, SaysHowAProcessEndedInWords)
{
    struct Case
    {
        ProcessExit how;
        const char* words;
    } cases[] = {
        {{ProcessExit::Kind::Code, 0}, "exit code 0"},
        {{ProcessExit::Kind::Code, 3}, "exit code 3"},
        {{ProcessExit::Kind::Code, 255}, "exit code 255"},
        {{ProcessExit::Kind::Signal, 9}, "killed by signal 9 (SIGKILL)"},
        {{ProcessExit::Kind::Signal, 15}, "killed by signal 15 (SIGTERM)"},
        // Windows crash codes read in hex, as Windows writes them.
        {{ProcessExit::Kind::Code, static_cast<int>(0xC0000005u)}, "exit code 0xC0000005"},
        {{ProcessExit::Kind::Code, static_cast<int>(0xC000013Au)}, "exit code 0xC000013A"},
        {{ProcessExit::Kind::Code, static_cast<int>(0xBFFFFFFFu)}, "exit code -1073741825"},
        {{ProcessExit::Kind::Unknown, 0}, "exit status unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describeExit(c.how), QString::fromUtf8(c.words)) << c.words;
}

} // namespace
} // namespace quillon::test
