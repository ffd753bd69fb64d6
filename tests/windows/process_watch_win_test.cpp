// The process watch on Windows: the real exit code of a process that ends, through the event
// loop, and a process already gone reported once from the event loop.
#include "platform/process.h"
#include "platform/process_watch.h"
#include "test_folder.h"

#include <QSignalSpy>

namespace quillon::test {
namespace {

using ProcessWatchTest = AwkwardFolder;

ProcessExit onlyExit(const QSignalSpy& spy)
{
    return spy.size() == 1 ? spy.at(0).at(0).value<ProcessExit>() : ProcessExit{};
}

TEST_F(ProcessWatchTest, ReportsTheExitCodeOfAProcessThatEndsOnItsOwn)
{
    const QString program = placeProbe(QStringLiteral("Bot.exe"));
    for (const int code : {0, 7, 3}) {
        SCOPED_TRACE(code);
        setProbeExit(QString::number(code));
        const QString reportFile = expectReportIn(QStringLiteral("report-%1.txt").arg(code));
        const LaunchResult launch = startProgram(program, folder_);
        ASSERT_TRUE(launch.started) << qPrintable(launch.error);
        ProcessWatch watch(launch.pid);
        QSignalSpy ended(&watch, &ProcessWatch::exited);
        waitForReport(reportFile);
        QFile::remove(reportFile); // the probe's cue to end with the code
        ASSERT_TRUE(waitFor([&] { return ended.size() > 0; }));
        const ProcessExit how = onlyExit(ended);
        EXPECT_EQ(how.kind, ProcessExit::Kind::Code);
        EXPECT_EQ(how.value, code);
        EXPECT_EQ(watch.pid(), launch.pid);
    }
}

TEST_F(ProcessWatchTest, ReportsAKillOnceAndNothingWhileTheProcessRuns)
{
    const LaunchResult launch = startProgram(placeProbe(QStringLiteral("Bot.exe")), folder_);
    ASSERT_TRUE(launch.started) << qPrintable(launch.error);
    const HANDLE process = hold(launch.pid);
    ProcessWatch watch(launch.pid);
    QSignalSpy ended(&watch, &ProcessWatch::exited);
    QCoreApplication::processEvents();
    EXPECT_EQ(ended.size(), 0) << "reported while the process runs";

    killByImageName(QStringLiteral("Bot.exe"));
    ASSERT_TRUE(waitFor([&] { return ended.size() > 0; }));
    ASSERT_TRUE(hasEnded(process));
    const ProcessExit how = onlyExit(ended);
    EXPECT_EQ(how.kind, ProcessExit::Kind::Code);
    EXPECT_EQ(how.value, 1);
    // Nothing more, however long the loop runs on.
    EXPECT_FALSE(waitFor([&] { return ended.size() > 1; }, 300));
}

TEST_F(ProcessWatchTest, AProcessAlreadyGoneIsReportedFromTheEventLoop)
{
    const LaunchResult launch = startProgram(placeProbe(QStringLiteral("Bot.exe")), folder_);
    ASSERT_TRUE(launch.started) << qPrintable(launch.error);
    // Gone for good: ended, and no handle left that would keep it known to the system.
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(launch.pid));
    ASSERT_NE(process, nullptr);
    killByImageName(QStringLiteral("Bot.exe"));
    ASSERT_EQ(WaitForSingleObject(process, DeadlineMs), WAIT_OBJECT_0);
    CloseHandle(process);

    ProcessWatch watch(launch.pid);
    QSignalSpy ended(&watch, &ProcessWatch::exited);
    EXPECT_EQ(ended.size(), 0) << "reported from the constructor";
    ASSERT_TRUE(waitFor([&] { return ended.size() > 0; }));
    EXPECT_EQ(ended.size(), 1);
}

} // namespace
} // namespace quillon::test
