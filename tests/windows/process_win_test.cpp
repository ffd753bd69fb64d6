// Starting the bot and killing by image name on Windows, with real processes in a folder whose
// path holds a blank, an apostrophe and letters outside ASCII.
#include "platform/process.h"
#include "test_folder.h"

namespace quillon::test {
namespace {

using StartProgramTest = AwkwardFolder;
using KillByImageNameTest = AwkwardFolder;

TEST_F(StartProgramTest, StartsTheProgramInTheGivenFolderWithNoArguments)
{
    const QString program = placeProbe(QStringLiteral("Bot.exe"));
    const QString reportFile = expectReportIn(QStringLiteral("report.txt"));

    const LaunchResult launch = startProgram(program, folder_);
    ASSERT_TRUE(launch.started) << qPrintable(launch.error);
    EXPECT_TRUE(launch.error.isEmpty());
    hold(launch.pid);

    const ProbeReport report = waitForReport(reportFile);
    EXPECT_EQ(report.workingFolder, nativeFolder());
    EXPECT_EQ(report.pid, launch.pid);
    EXPECT_EQ(report.arguments, 0) << "the blanks of the path must not become arguments";
}

TEST_F(StartProgramTest, SaysWhyWhenTheProgramCannotStart)
{
    // A file that is not a program, under the program's name.
    QFile text(folder_ + QStringLiteral("/NotAProgram/Bot.exe"));
    QDir().mkpath(folder_ + QStringLiteral("/NotAProgram"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not a program\r\n");
    text.close();
    QDir().mkpath(folder_ + QStringLiteral("/AFolder/Bot.exe"));

    struct Case
    {
        const char* name;
        QString program;
        QString expectedInError;
    } cases[] = {
        {"missing Bot.exe", folder_ + QStringLiteral("/Bot.exe"), QStringLiteral("(error 2)")},
        {"not a program", text.fileName(), QStringLiteral("(error 193)")},
        {"a folder named Bot.exe", folder_ + QStringLiteral("/AFolder/Bot.exe"),
         QStringLiteral("folder")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchResult launch = startProgram(c.program, folder_);
        EXPECT_FALSE(launch.started);
        EXPECT_EQ(launch.pid, 0);
        EXPECT_TRUE(launch.error.contains(c.expectedInError)) << qPrintable(launch.error);
        // The system's own words come before the code: more than the code alone.
        EXPECT_GT(launch.error.size(), c.expectedInError.size() + 5) << qPrintable(launch.error);
    }
}

TEST_F(KillByImageNameTest, KillsThisUsersProcessesOfThatNameInAnyCaseAndNothingElse)
{
    struct Started
    {
        const char* path;
        bool killed;
        HANDLE process = nullptr;
    } started[] = {
        {"Bot.exe", true},
        {"other place/BOT.EXE", true}, // image names compare without regard to case
        {"NotBot.exe", false},         // the whole name must match
        {"Bot.exe.exe", false},
        {"chromium.exe", false},
    };
    int reportNumber = 0;
    for (Started& s : started) {
        const QString program = placeProbe(QString::fromUtf8(s.path));
        const QString reportFile =
            expectReportIn(QStringLiteral("report-%1.txt").arg(++reportNumber));
        const LaunchResult launch = startProgram(program, folder_);
        ASSERT_TRUE(launch.started) << s.path << ": " << qPrintable(launch.error);
        s.process = hold(launch.pid);
        waitForReport(reportFile); // running for sure
    }

    killByImageName(QStringLiteral("Bot.exe"));

    for (const Started& s : started) {
        if (s.killed) {
            SCOPED_TRACE(s.path);
            EXPECT_TRUE(waitFor([&] { return hasEnded(s.process); }));
            DWORD code = 0;
            GetExitCodeProcess(s.process, &code);
            EXPECT_EQ(code, 1u) << "ended as taskkill /f ends a process";
        }
    }
    // Every kill was issued before killByImageName returned, and the killed ones have ended.
    for (const Started& s : started) {
        if (!s.killed) {
            EXPECT_FALSE(hasEnded(s.process)) << s.path << " was killed too";
        }
    }
}

} // namespace
} // namespace quillon::test
