// A console's Ctrl-C reaches the close on the UI thread, once. (The session's end is proven by
// the end-to-end scenario: wine ends a session as Windows does.)
#include "platform/close_signals.h"
#include "test_folder.h"

#include <QThread>

namespace quillon::test {
namespace {

TEST(WatchCloseSignalsTest, ACtrlCRunsTheCloseOnTheUiThreadOnce)
{
    // A console of its own: the one wine gives a program without a terminal takes no events.
    FreeConsole();
    AllocConsole();
    // The close is installed once for the whole process: what it touches outlives the test.
    static int closes = 0;
    static bool onUiThread = false;
    watchCloseSignals([] {
        ++closes;
        onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
        GTEST_SKIP() << "no console to send Ctrl-C to (error " << GetLastError() << ")";
    ASSERT_TRUE(waitFor([&] { return closes > 0; }));
    EXPECT_TRUE(onUiThread);

    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    EXPECT_FALSE(waitFor([&] { return closes > 1; }, 500)) << "one close is enough";
}

} // namespace
} // namespace quillon::test
