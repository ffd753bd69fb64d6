// The bot's process tree on Windows, with probe children in a folder whose path holds a blank,
// an apostrophe and letters outside ASCII: the job object ends the bot and its chromium.exe on a
// stop, on the bot's own end and on a kill, while a chromium.exe of the user's survives; the
// exit code comes back; the output file gets what the bot writes; leftovers are found by path.
#include "platform/bot_process.h"
#include "test_folder.h"

#include <QSignalSpy>

#include <chrono>

namespace quillon::test {
namespace {

using namespace std::chrono_literals;

// Tests steer the probes through environment variables and report files. A process gets a copy of
// the environment when it is created, so a test sets the variables, starts the program and clears
// them at once, or later probes would start children too. Reports carry the pid, and a child's
// report has the same name with ".child" added. Once an exit code is set, removing the report lets
// the probe end.
class BotProcessWinTest : public AwkwardFolder
{
protected:
    void SetUp() override
    {
        AwkwardFolder::SetUp();
        output_ = root_.path() + QStringLiteral("/bot output.txt");
        // Values inherited from outside would make probes start children that no test asked for.
        setVariable(L"QUILLON_PROBE_CHILD", {});
        setVariable(L"QUILLON_PROBE_GRANDCHILD", {});
    }

    void TearDown() override
    {
        // The environment belongs to the whole test process. A failed ASSERT leaves a test before
        // its own clearing, so without this the next test would inherit the values.
        setVariable(L"QUILLON_PROBE_CHILD", {});
        setVariable(L"QUILLON_PROBE_GRANDCHILD", {});
        AwkwardFolder::TearDown();
    }

    // An empty value removes the variable, since SetEnvironmentVariableW deletes it when given a
    // null pointer. The cast is valid because wchar_t has 16 bits on Windows, and utf16() ends
    // with a zero.
    static void setVariable(const wchar_t* name, const QString& value)
    {
        SetEnvironmentVariableW(
            name, value.isEmpty() ? nullptr : reinterpret_cast<const wchar_t*>(value.utf16()));
    }

    // A copy of the probe at `path`, anywhere under the temporary root.
    QString placeProbeAt(const QString& path)
    {
        // QFile::copy() does not create folders, so the parents must exist first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QString probe =
            QCoreApplication::applicationDirPath() + QStringLiteral("/quillon_probe.exe");
        // QFile::copy() does not overwrite, so placing a probe twice at one path within a test
        // fails here.
        EXPECT_TRUE(QFile::copy(probe, path)) << qPrintable(path);
        return path;
    }

    QString elsewhere(const QString& relative) const
    {
        return root_.path() + QStringLiteral("/another folder/") + relative;
    }

    // The user's own chromium.exe, started by the test itself from another folder.
    HANDLE startUsersBrowser()
    {
        // It has the same file name as the bot's browser but lies in another folder, so a test can
        // see whether code goes by the name alone.
        const QString program = placeProbeAt(elsewhere(QStringLiteral("chromium.exe")));
        const QString report = expectReportIn(QStringLiteral("users-browser.txt"));
        const LaunchResult launch = startPlain(program);
        // Returns null when the start failed, which the callers check before going on.
        return launch.started ? hold(waitForReport(report).pid) : nullptr;
    }

    // A plain start by the test itself, in no job, in the test's own folder.
    static LaunchResult startPlain(const QString& program)
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION created{};
        // CreateProcessW may write into the command line, so it needs a buffer of its own and not
        // a literal. The quotes keep a path with blanks together as the program's name.
        std::wstring commandLine = L"\"" + QDir::toNativeSeparators(program).toStdWString() + L"\"";
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                            nullptr, nullptr, &startup, &created))
            return {false, 0, QStringLiteral("CreateProcessW failed")};
        // Closing these handles does not end the process. Callers get the pid and open a handle of
        // their own through hold().
        CloseHandle(created.hThread);
        CloseHandle(created.hProcess);
        return {true, static_cast<qint64>(created.dwProcessId), {}};
    }

    // `program` (and its child `child`, when given) started through a launcher that has ended
    // since, as the bot of an earlier panel would be: not in the test's own tree. Their pids.
    std::pair<qint64, qint64> startAsLeftover(const QString& program, const QString& child,
                                              const QString& reportName)
    {
        const QString launcher = root_.path() + QStringLiteral("/launcher.exe");
        // A test may call this several times, and a second copy onto the same path would fail.
        if (!QFileInfo::exists(launcher))
            placeProbeAt(launcher);
        setVariable(L"QUILLON_PROBE_CHILD", QDir::toNativeSeparators(program));
        // With no child given, the value is empty and the variable is removed, so `program` starts
        // nothing itself.
        setVariable(L"QUILLON_PROBE_GRANDCHILD", QDir::toNativeSeparators(child));
        // Must be set before the start: it lets the launcher end once its report is removed.
        setProbeExit(QStringLiteral("0"));
        const QString report = expectReportIn(reportName);
        const LaunchResult launch = startPlain(launcher);
        // The launcher has its own copy of the environment by now, so clearing here does not
        // affect it.
        setVariable(L"QUILLON_PROBE_CHILD", {});
        setVariable(L"QUILLON_PROBE_GRANDCHILD", {});
        setProbeExit({});
        EXPECT_TRUE(launch.started);
        // The handle is taken while the launcher still runs. An open handle goes on telling
        // whether that process ended, whereas its pid could be given to another one.
        const HANDLE launcherHandle = hold(waitForReport(report).pid);
        // The chain shows in the names: the launcher writes the report, `program` the one ending
        // in ".child", and its child the one ending in ".child.child".
        const qint64 programPid = waitForReport(report + QStringLiteral(".child")).pid;
        hold(programPid);
        qint64 childPid = 0;
        if (!child.isEmpty())
            hold(childPid = waitForReport(report + QStringLiteral(".child.child")).pid);
        QFile::remove(report); // the launcher ends now
        // Returning earlier could leave the launcher alive, and the programs would still have a
        // running parent inside the test's own tree.
        EXPECT_TRUE(waitFor([&] { return hasEnded(launcherHandle); }));
        return {programPid, childPid};
    }

    QString readOutput() const
    {
        // A file that cannot be opened reads as empty, so a test can poll this until the output
        // appears.
        QFile file(output_);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QString output_;
};

// ---- What ends the tree, and what it leaves alone ----

enum class Ending { Stop, OwnEnd, Kill };

struct EndingCase
{
    const char* name;
    Ending ending;
};

// GoogleTest finds this overload by the argument's type and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const EndingCase& c, std::ostream* out)
{
    *out << c.name;
}

// The parameter comes through WithParamInterface because BotProcessWinTest is already a test
// fixture; TestWithParam would bring in ::testing::Test a second time.
class BotProcessWinEndingTest : public BotProcessWinTest,
                                public ::testing::WithParamInterface<EndingCase>
{
};

TEST_P(BotProcessWinEndingTest, EndsTheBotAndItsBrowserAndLeavesTheUsersBrowserAlone)
{
    const Ending ending = GetParam().ending;
    // Started before QUILLON_PROBE_CHILD is set, so the user's browser has no child of its own.
    const HANDLE usersBrowser = startUsersBrowser();
    ASSERT_NE(usersBrowser, nullptr);

    const QString program = placeProbe(QStringLiteral("Bot.exe"));
    setVariable(L"QUILLON_PROBE_CHILD", QDir::toNativeSeparators(placeProbe(
                                            QStringLiteral(".local-chromium/chromium.exe"))));
    if (ending == Ending::OwnEnd)
        setProbeExit(QStringLiteral("3"));
    const QString report = expectReportIn(QStringLiteral("bot.txt"));
    BotProcess bot;
    // The spies are connected before the launch, so that an early signal is counted as well.
    QSignalSpy exited(&bot, &BotProcess::exited);
    QSignalSpy stopped(&bot, &BotProcess::stopped);
    const LaunchResult launch = bot.launch(program, folder_, output_);
    // Cleared before the ASSERT below, which would leave the test on a failed launch. The bot
    // already has its copy.
    setVariable(L"QUILLON_PROBE_CHILD", {});
    setProbeExit({});
    ASSERT_TRUE(launch.started) << qPrintable(launch.error);
    const ProbeReport botReport = waitForReport(report);
    // The pid launch() gives is that of the bot itself, not of some process in between.
    EXPECT_EQ(botReport.pid, launch.pid);
    EXPECT_EQ(botReport.workingFolder, nativeFolder());
    EXPECT_EQ(botReport.arguments, 0);
    // Both handles are opened while the processes run. After the end a pid may no longer exist or
    // may belong to another process, but the handle still tells.
    const HANDLE botHandle = hold(launch.pid);
    const HANDLE browser = hold(waitForReport(report + QStringLiteral(".child")).pid);

    switch (ending) {
    case Ending::Stop:
        bot.stop(3s);
        ASSERT_TRUE(stopped.wait(DeadlineMs));
        break;
    case Ending::OwnEnd:
        QFile::remove(report); // the probe ends with code 3 now
        ASSERT_TRUE(exited.wait(DeadlineMs));
        // The first emission's first argument, which describeExit() turns into the text checked
        // here.
        EXPECT_EQ(describeExit(exited.at(0).at(0).value<ProcessExit>()),
                  QStringLiteral("exit code 3"));
        break;
    case Ending::Kill:
        bot.kill();
        break;
    }
    // A stop and the bot's own end are announced once the job is empty; a kill does not wait.
    const int deadline = ending == Ending::Kill ? DeadlineMs : 0;
    // With a deadline of 0 there is no time left to end in: if the browser were still running when
    // `stopped` or `exited` arrived, the case would fail. Kill sends neither signal, so it gets
    // the full deadline.
    EXPECT_TRUE(waitFor([&] { return hasEnded(botHandle); }, deadline));
    EXPECT_TRUE(waitFor([&] { return hasEnded(browser); }, deadline));
    EXPECT_FALSE(bot.isRunning());
    // The two counts tell the endings apart: the bot's own end gives one `exited` and no
    // `stopped`, a stop gives the reverse, and a kill gives neither.
    EXPECT_EQ(exited.size(), ending == Ending::OwnEnd ? 1 : 0);
    EXPECT_EQ(stopped.size(), ending == Ending::Stop ? 1 : 0);
    EXPECT_FALSE(hasEnded(usersBrowser)) << "the user's browser was ended too";
}

const EndingCase endingCases[] = {
    {"Stop", Ending::Stop},
    {"TheBotsOwnEnd", Ending::OwnEnd},
    {"Kill", Ending::Kill},
};

INSTANTIATE_TEST_SUITE_P(Endings, BotProcessWinEndingTest, ::testing::ValuesIn(endingCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The browser told apart by its name among the job's members: the bot's own, never the user's.
TEST_F(BotProcessWinTest, KnowsWhetherItsOwnBrowserRuns)
{
    const HANDLE usersBrowser = startUsersBrowser();
    ASSERT_NE(usersBrowser, nullptr);
    const QString program = placeProbe(QStringLiteral("Bot.exe"));
    setVariable(L"QUILLON_PROBE_CHILD", QDir::toNativeSeparators(placeProbe(
                                            QStringLiteral(".local-chromium/chromium.exe"))));
    const QString report = expectReportIn(QStringLiteral("bot.txt"));
    BotProcess bot;
    const LaunchResult launch = bot.launch(program, folder_, output_);
    setVariable(L"QUILLON_PROBE_CHILD", {});
    ASSERT_TRUE(launch.started) << qPrintable(launch.error);
    // Waiting for the browser's report makes sure it runs before the job's members are asked
    // about.
    const qint64 browserPid = waitForReport(report + QStringLiteral(".child")).pid;
    EXPECT_TRUE(bot.hasLiveMemberNamed(QStringLiteral("chromium.exe")));
    EXPECT_TRUE(bot.hasLiveMemberNamed(QStringLiteral("CHROMIUM.EXE"))) << "names ignore case";
    EXPECT_FALSE(bot.hasLiveMemberNamed(QStringLiteral("notepad.exe")));

    // The two rights are what the next steps need: PROCESS_TERMINATE to end the browser and
    // SYNCHRONIZE to wait for that end.
    const HANDLE browser =
        OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(browserPid));
    ASSERT_NE(browser, nullptr);
    TerminateProcess(browser, 1);
    // TerminateProcess() returns before the process is gone, so asking without this wait could
    // still find the browser alive.
    EXPECT_EQ(WaitForSingleObject(browser, DeadlineMs), WAIT_OBJECT_0);
    CloseHandle(browser);
    EXPECT_FALSE(bot.hasLiveMemberNamed(QStringLiteral("chromium.exe")))
        << "the user's chromium.exe counted as the bot's";
    EXPECT_FALSE(hasEnded(usersBrowser));
    // The browser's end does not end the bot, so the test ends it here.
    bot.kill();
}

// ---- How the bot ended, what it wrote ----

TEST_F(BotProcessWinTest, ReportsACrashCodeInHex)
{
    const QString report = expectReportIn(QStringLiteral("bot.txt"));
    BotProcess bot;
    QSignalSpy exited(&bot, &BotProcess::exited);
    const LaunchResult launch = bot.launch(placeProbe(QStringLiteral("Bot.exe")), folder_, output_);
    ASSERT_TRUE(launch.started) << qPrintable(launch.error);
    // The report shows that the probe is up, so the code below is the one it is ended with and not
    // the result of a failed start.
    waitForReport(report);
    // The code Windows gives a process that dies of an access violation.
    TerminateProcess(hold(launch.pid), 0xC0000005u);
    ASSERT_TRUE(exited.wait(DeadlineMs));
    // The code would read 3221225477 in decimal. Small codes stay decimal, as "exit code 3" does
    // in the test of the endings.
    EXPECT_EQ(describeExit(exited.at(0).at(0).value<ProcessExit>()),
              QStringLiteral("exit code 0xC0000005"));
}

TEST_F(BotProcessWinTest, TheBotsOutputReachesItsFile)
{
    // Text from an earlier run is put in place first, so the exact comparison at the end also
    // shows that a launch replaces the file and does not append to it.
    QFile earlier(output_);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier run's output\r\n");
    earlier.close();

    setProbeExit(QStringLiteral("0"));
    const QString report = expectReportIn(QStringLiteral("bot.txt"));
    BotProcess bot;
    QSignalSpy exited(&bot, &BotProcess::exited);
    const LaunchResult launch = bot.launch(placeProbe(QStringLiteral("Bot.exe")), folder_, output_);
    setProbeExit({});
    ASSERT_TRUE(launch.started) << qPrintable(launch.error);
    waitForReport(report);
    // Removing the report lets the probe end with the code set above, which brings `exited`.
    QFile::remove(report);
    ASSERT_TRUE(exited.wait(DeadlineMs));
    EXPECT_EQ(describeExit(exited.at(0).at(0).value<ProcessExit>()), QStringLiteral("exit code 0"));
    // The panel writes what the pipe brings, a moment after the bot wrote it.
    const QString expected = QStringLiteral("probe: standard output\r\nprobe: standard error\r\n");
    // Equality asks for several things at once: both streams reach the one file, standard output
    // comes before standard error, the line ends stay CRLF and nothing of the earlier text is
    // left.
    EXPECT_TRUE(waitFor([&] { return readOutput() == expected; }, DeadlineMs))
        << qPrintable(readOutput());
}

TEST_F(BotProcessWinTest, SaysWhyTheBotDidNotStart)
{
    // mkpath() makes a folder of that name, so the path exists but cannot be run. No probe is
    // placed directly in folder_, which leaves the first case without its file.
    QDir().mkpath(folder_ + QStringLiteral("/AFolder/Bot.exe"));
    struct Case
    {
        const char* name;
        QString program;
        // A part of the message, not the whole. Windows error 2 means that the file was not found.
        QString expectedInError;
    } cases[] = {
        {"missing Bot.exe", folder_ + QStringLiteral("/Bot.exe"), QStringLiteral("(error 2)")},
        {"a folder named Bot.exe", folder_ + QStringLiteral("/AFolder/Bot.exe"),
         QStringLiteral("folder")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotProcess bot;
        const LaunchResult launch = bot.launch(c.program, folder_, output_);
        EXPECT_FALSE(launch.started);
        // A failed launch leaves no pid behind: the field is 0, and isRunning() stays false.
        EXPECT_EQ(launch.pid, 0);
        EXPECT_TRUE(launch.error.contains(c.expectedInError)) << qPrintable(launch.error);
        EXPECT_FALSE(bot.isRunning());
    }
}

// ---- A panel killed outright ----

TEST_F(BotProcessWinTest, APanelKilledOutrightTakesItsBotAndTheBrowserDown)
{
    const QString program = placeProbe(QStringLiteral("Bot.exe"));
    setVariable(L"QUILLON_PROBE_CHILD", QDir::toNativeSeparators(placeProbe(
                                            QStringLiteral(".local-chromium/chromium.exe"))));
    const QString report = expectReportIn(QStringLiteral("bot.txt"));
    // The folder's path holds a blank, so without quotes one path would reach the panel as several
    // arguments.
    const auto quoted = [](const QString& path) {
        return L"\"" + QDir::toNativeSeparators(path).toStdWString() + L"\"";
    };
    // The panel program gets the bot, its folder and its output file, the same three values that
    // the other tests pass to BotProcess::launch().
    std::wstring commandLine =
        quoted(QCoreApplication::applicationDirPath() + QStringLiteral("/quillon_bot_panel.exe")) +
        L" " + quoted(program) + L" " + quoted(folder_) + L" " + quoted(output_);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    const bool started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &created);
    // The panel already inherited the variable and hands it on to the bot, which is how the
    // browser comes to be started.
    setVariable(L"QUILLON_PROBE_CHILD", {});
    ASSERT_TRUE(started);
    CloseHandle(created.hThread);
    // Unlike in startPlain(), the process handle stays open, because the test ends the panel
    // through it below.
    started_.push_back(created.hProcess);
    // Both must be running, with handles open, before the panel dies; otherwise the checks below
    // would have nothing to watch.
    const HANDLE bot = hold(waitForReport(report).pid);
    const HANDLE browser = hold(waitForReport(report + QStringLiteral(".child")).pid);

    // TerminateProcess() runs no destructor and no other code of the panel, so the bot and the
    // browser have to end without its help.
    TerminateProcess(created.hProcess, 1);

    EXPECT_TRUE(waitFor([&] { return hasEnded(bot); }));
    EXPECT_TRUE(waitFor([&] { return hasEnded(browser); }));
}

// ---- Leftovers of an earlier panel ----

TEST_F(BotProcessWinTest, FindsAndSweepsOnlyThisFoldersLeftovers)
{
    // Bot.exe and chromium.exe are each placed both inside and outside this folder, so a search by
    // name alone would find too many.
    const QString bot = placeProbe(QStringLiteral("Bot.exe"));
    const QString browserHere = placeProbe(QStringLiteral(".local-chromium/chromium.exe"));
    const QString browserElsewhere = placeProbeAt(elsewhere(QStringLiteral("chromium.exe")));
    const QString otherBot = placeProbeAt(elsewhere(QStringLiteral("Bot.exe")));
    const QString usersBrowser =
        placeProbeAt(root_.path() + QStringLiteral("/user's programs/chromium.exe"));

    // From an earlier panel: this folder's bot with a browser elsewhere (its child), and a
    // lone browser of this folder.
    const auto [leftoverBot, leftoverBotsBrowser] =
        startAsLeftover(bot, browserElsewhere, QStringLiteral("leftover.txt"));
    // Without a child the second pid is 0, so only the first is used.
    const qint64 loneBrowser = startAsLeftover(browserHere, {}, QStringLiteral("lone.txt")).first;
    // Never leftovers: another folder's bot and its browser, the user's own browser.
    const auto [strangerBot, strangerBotsBrowser] =
        startAsLeftover(otherBot, usersBrowser, QStringLiteral("stranger.txt"));
    const qint64 usersOwnBrowser =
        startAsLeftover(usersBrowser, {}, QStringLiteral("users.txt")).first;
    // Nor this panel's own bot of this folder and its browser.
    setVariable(L"QUILLON_PROBE_CHILD", QDir::toNativeSeparators(browserHere));
    const QString ownReport = expectReportIn(QStringLiteral("own.txt"));
    BotProcess own;
    // This bot runs from the same path as the leftover one, so the path alone cannot tell them
    // apart; what differs is that this process started it.
    const LaunchResult launch = own.launch(bot, folder_, output_);
    setVariable(L"QUILLON_PROBE_CHILD", {});
    ASSERT_TRUE(launch.started) << qPrintable(launch.error);
    // The own browser must be up before the search, or its absence from the result would prove
    // nothing.
    const qint64 ownBrowser = waitForReport(ownReport + QStringLiteral(".child")).pid;

    // The leftover bot's browser belongs here although its program lies in another folder, because
    // it is the bot's child. Pids come in no fixed order, so the list is sorted to match the
    // ascending one that findLeftovers() gives.
    QList<qint64> expected{leftoverBot, leftoverBotsBrowser, loneBrowser};
    std::sort(expected.begin(), expected.end());
    const Leftovers found = findLeftovers(bot, QStringLiteral("chromium.exe"), folder_);
    EXPECT_EQ(found.processes, expected);
    // On Windows the processes are the whole result.
    EXPECT_TRUE(found.userScopes.isEmpty());

    LeftoverSweep sweep(found, 10s);
    // Connected before wait() runs the event loop in which the sweep reports its end.
    QSignalSpy finished(&sweep, &LeftoverSweep::finished);
    ASSERT_TRUE(finished.wait(DeadlineMs));
    const auto ended = [](qint64 pid) {
        const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
        // A pid that can no longer be opened counts as ended. The wait of 0 ms asks for the state
        // without blocking, which also covers a process that has ended while some handle to it is
        // still open.
        const bool gone = !process || WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        if (process)
            CloseHandle(process);
        return gone;
    };
    for (const qint64 pid : expected)
        EXPECT_TRUE(ended(pid)) << pid;
    // These five share a file name, and some even the path, with the processes swept above, and
    // have to be still running after the sweep has finished.
    for (const qint64 pid :
         {strangerBot, strangerBotsBrowser, usersOwnBrowser, launch.pid, ownBrowser})
        EXPECT_FALSE(ended(pid)) << pid;
}

} // namespace
} // namespace quillon::test
