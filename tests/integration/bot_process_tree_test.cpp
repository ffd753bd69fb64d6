// The bot's process tree on Linux, with real processes in throwaway folders: what a stop, the
// bot's own end and a kill take down (the bot and everything it started, even what detached)
// and what they leave alone (a `chromium` and a `Bot` of this user from elsewhere); how the bot
// ended; its output file; a panel killed outright; the leftovers of an earlier panel.
#include "platform/bot_process.h"
#include "platform/tree_marker.h"

#include "base/bot_output_trim.h"

#include "bot_processes.h"
#include "qt_printers.h"
#include "script_file.h"
#include "wait_until.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace quillon::test {
namespace {

using namespace std::chrono_literals;

constexpr int DeadlineMs = 30000;

// Not even a zombie: ended and reaped.
bool isGone(qint64 pid)
{
    return procText(pid, "stat").isEmpty();
}

qint64 parentOf(qint64 pid)
{
    // "pid (name) state ppid ...": counted from the end of the name.
    return procText(pid, "stat")
        .section(QLatin1Char(')'), -1)
        .simplified()
        .section(QLatin1Char(' '), 1, 1)
        .toLongLong();
}

// Processes named `chromium` working in `folder`, whoever their parent is.
QList<qint64> browsersIn(const QString& folder)
{
    QList<qint64> found;
    const QString wanted = QFileInfo(folder).canonicalFilePath();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && isRunning(pid) && procText(pid, "comm") == BrowserName &&
            QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).canonicalFilePath() == wanted)
            found << pid;
    }
    return found;
}

// A port nobody listens on right now, for stand-in bots beside the one on the default port.
int freePort()
{
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(sock);
    return ntohs(address.sin_port);
}

// An environment variable set for the processes started while it lives.
class ScopedVariable final
{
public:
    ScopedVariable(const char* name, const QByteArray& value) : name_(name)
    {
        qputenv(name_, value);
    }
    ~ScopedVariable() { qunsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
};

// The test process plays the panel, a child subreaper as the panel makes itself at start.
class BotProcessTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { adoptOrphanedDescendants(); }
    // The other suites of this program run as before, whatever order they run in.
    static void TearDownTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        folder_ = makeFolder(QStringLiteral("app folder 'x'"));
        otherFolder_ = makeFolder(QStringLiteral("another folder"));
        output_ = root_.filePath(QStringLiteral("bot output.txt"));
    }

    void TearDown() override
    {
        // Whatever a failed test left running ends here.
        for (const auto& process : outside_) {
            process->kill();
            process->waitForFinished();
        }
        for (const auto& [pid, name] : strangers_)
            killIfNamed(pid, name);
        for (const auto& [pid, name] : strangers_) {
            waitUntil([&] { return !isRunning(pid); }, DeadlineMs);
            if (parentOf(pid) == ::getpid())
                ::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG);
        }
    }

    QString makeFolder(const QString& name)
    {
        const QString path = root_.filePath(name);
        QDir().mkpath(path);
        return QFileInfo(path).canonicalFilePath();
    }

    // A shell script in `folder`, executable.
    static QString writeScript(const QString& folder, const QString& name, const QByteArray& body)
    {
        return test::writeScript(folder + QLatin1Char('/') + name, body);
    }

    // `sleep` under the name `chromium`, in `folder`: a browser as far as names go.
    static QString placeBrowser(const QString& folder)
    {
        const QString path = folder + QStringLiteral("/chromium");
        QFile::link(QStringLiteral("/bin/sleep"), path);
        return path;
    }

    // The stand-in bot copied into `folder` as `Bot`.
    static QString placeBot(const QString& folder)
    {
        const QString path = folder + QLatin1Char('/') + BotName;
        QFile::copy(QStringLiteral(QUILLON_BOTSIM_PATH), path);
        return path;
    }

    // The user's own browser, started from another folder by the test itself: a child of the
    // "panel" that is not from the bot, the case a careless reaper or killer gets wrong.
    QProcess& startOutsideBrowser()
    {
        auto& process = *outside_.emplace_back(std::make_unique<QProcess>());
        process.setWorkingDirectory(otherFolder_);
        process.start(placeBrowser(otherFolder_), {QStringLiteral("300")});
        EXPECT_TRUE(process.waitForStarted());
        return process;
    }

    // Started apart from the test's own tree, as a program of an earlier panel would be: its
    // parent is the system's, not ours.
    qint64 startOutsideOurTree(const QString& program, const QStringList& arguments,
                               const QString& folder, const QString& name)
    {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.setWorkingDirectory(folder);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        qint64 pid = 0;
        const bool started = process.startDetached(&pid);
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        EXPECT_TRUE(started) << qPrintable(program);
        strangers_.emplace_back(pid, name);
        return pid;
    }

    QList<qint64> waitForBrowsersIn(const QString& folder)
    {
        QList<qint64> found;
        EXPECT_TRUE(waitUntil([&] { return !(found = browsersIn(folder)).isEmpty(); }, DeadlineMs))
            << "no chromium started in " << qPrintable(folder);
        for (const qint64 pid : std::as_const(found))
            strangers_.emplace_back(pid, BrowserName);
        return found;
    }

    // The stand-in bot handles SIGTERM from the moment it listens (its browser comes first).
    void waitForStandInToListen() const
    {
        EXPECT_TRUE(waitUntil([&] { return readOutput().contains(QStringLiteral("listening on")); },
                              DeadlineMs))
            << qPrintable(readOutput());
    }

    QString readOutput() const
    {
        QFile file(output_);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir root_;
    QString folder_;
    QString otherFolder_;
    QString output_;
    std::vector<std::unique_ptr<QProcess>> outside_;
    std::vector<std::pair<qint64, QString>> strangers_;
};

// ---- What ends the tree, and what it leaves alone ----

enum class BotKind {
    StandIn,         // the stand-in bot with its `chromium` child
    DetachingScript, // a bot whose browser detaches at once (re-parented to the panel)
};
enum class Ending { Stop, OwnEnd, Kill };

struct TreeCase
{
    const char* name;
    BotKind bot;
    Ending ending;
};

void PrintTo(const TreeCase& c, std::ostream* out)
{
    *out << c.name;
}

class BotProcessTreeTest : public BotProcessTest, public ::testing::WithParamInterface<TreeCase>
{
};

TEST_P(BotProcessTreeTest, EndsTheBotAndItsBrowserAndLeavesTheUsersBrowserAlone)
{
    const TreeCase& c = GetParam();
    QProcess& usersBrowser = startOutsideBrowser();
    const qint64 usersBrowserPid = usersBrowser.processId();

    QString program;
    if (c.bot == BotKind::StandIn) {
        program = QStringLiteral(QUILLON_BOTSIM_PATH);
    } else {
        placeBrowser(folder_);
        // The subshell starts the browser and ends at once: the browser's parent is gone before
        // the bot ends. The bot then ends when the test creates `go`.
        program = writeScript(folder_, QStringLiteral("bot.sh"),
                              "( exec ./chromium 300 & )\n"
                              "while [ ! -e go ]; do sleep 0.05; done\n"
                              "exit 3\n");
    }
    BotProcess bot;
    QSignalSpy exited(&bot, &BotProcess::exited);
    QSignalSpy stopped(&bot, &BotProcess::stopped);
    const LaunchResult launch = bot.launch(program, folder_, output_);
    ASSERT_TRUE(launch.started) << qPrintable(launch.error);
    strangers_.emplace_back(launch.pid, procText(launch.pid, "comm"));
    const QList<qint64> botsBrowsers = waitForBrowsersIn(folder_);
    ASSERT_FALSE(botsBrowsers.isEmpty());
    if (c.bot == BotKind::DetachingScript) {
        // Its parent, the subshell, may still be on its way out when the browser is seen.
        ASSERT_TRUE(
            waitUntil([&] { return parentOf(botsBrowsers.first()) == ::getpid(); }, DeadlineMs))
            << "the browser should have been re-parented to the panel";
    }

    switch (c.ending) {
    case Ending::Stop:
        bot.stop(3s);
        ASSERT_TRUE(stopped.wait(DeadlineMs));
        break;
    case Ending::OwnEnd:
        if (c.bot == BotKind::StandIn)
            ::kill(static_cast<pid_t>(launch.pid), SIGKILL); // a kill from outside the panel
        else
            QFile(folder_ + QStringLiteral("/go")).open(QIODevice::WriteOnly);
        ASSERT_TRUE(exited.wait(DeadlineMs));
        break;
    case Ending::Kill:
        bot.kill();
        break;
    }

    if (c.ending == Ending::Kill) {
        // Nothing waits in kill(): the ends and the reaping come from the event loop.
        EXPECT_TRUE(waitUntil([&] { return isGone(launch.pid); }, DeadlineMs));
        for (const qint64 pid : botsBrowsers)
            EXPECT_TRUE(waitUntil([&] { return isGone(pid); }, DeadlineMs)) << "browser " << pid;
    } else {
        // Announced only once the whole tree is gone, reaped included.
        EXPECT_TRUE(isGone(launch.pid));
        for (const qint64 pid : botsBrowsers)
            EXPECT_TRUE(isGone(pid))
                << "browser " << pid << ": " << qPrintable(procText(pid, "stat"));
    }
    EXPECT_FALSE(bot.isRunning());
    EXPECT_EQ(exited.size(), c.ending == Ending::OwnEnd ? 1 : 0);
    EXPECT_EQ(stopped.size(), c.ending == Ending::Stop ? 1 : 0);
    EXPECT_TRUE(isRunning(usersBrowserPid));
    EXPECT_EQ(usersBrowser.state(), QProcess::Running) << "the user's browser was reaped or killed";
}

const TreeCase treeCases[] = {
    {"StandInStopped", BotKind::StandIn, Ending::Stop},
    {"StandInKilledFromOutside", BotKind::StandIn, Ending::OwnEnd},
    {"StandInKilledByThePanel", BotKind::StandIn, Ending::Kill},
    {"DetachedBrowserStopped", BotKind::DetachingScript, Ending::Stop},
    {"DetachedBrowserBotQuits", BotKind::DetachingScript, Ending::OwnEnd},
    {"DetachedBrowserKilledByThePanel", BotKind::DetachingScript, Ending::Kill},
};

INSTANTIATE_TEST_SUITE_P(Endings, BotProcessTreeTest, ::testing::ValuesIn(treeCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- How the bot ended ----

struct ExitCase
{
    const char* name;
    std::optional<int> signalFromOutside; // else the bot ends by itself
    ProcessExit::Kind kind;
    int value;
    const char* words;
};

void PrintTo(const ExitCase& c, std::ostream* out)
{
    *out << c.name;
}

class BotProcessExitTest : public BotProcessTest, public ::testing::WithParamInterface<ExitCase>
{
};

TEST_P(BotProcessExitTest, ReportsHowTheBotEnded)
{
    const ExitCase& c = GetParam();
    const ScopedVariable crash("BOTSIM_CRASH_AFTER", c.signalFromOutside ? "60" : "0.2");
    BotProcess bot;
    QSignalSpy exited(&bot, &BotProcess::exited);
    const LaunchResult launch = bot.launch(QStringLiteral(QUILLON_BOTSIM_PATH), folder_, output_);
    ASSERT_TRUE(launch.started) << qPrintable(launch.error);
    strangers_.emplace_back(launch.pid, BotName);
    if (c.signalFromOutside)
        ::kill(static_cast<pid_t>(launch.pid), *c.signalFromOutside);

    ASSERT_TRUE(exited.wait(DeadlineMs));
    const auto how = exited.at(0).at(0).value<ProcessExit>();
    EXPECT_EQ(how.kind, c.kind);
    EXPECT_EQ(how.value, c.value);
    EXPECT_EQ(describeExit(how), QString::fromUtf8(c.words));
}

const ExitCase exitCases[] = {
    {"ExitCode3", std::nullopt, ProcessExit::Kind::Code, 3, "exit code 3"},
    {"SigKill", SIGKILL, ProcessExit::Kind::Signal, SIGKILL, "killed by signal 9 (SIGKILL)"},
    {"SigSegv", SIGSEGV, ProcessExit::Kind::Signal, SIGSEGV, "killed by signal 11 (SIGSEGV)"},
};

INSTANTIATE_TEST_SUITE_P(Ends, BotProcessExitTest, ::testing::ValuesIn(exitCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Stop: asked first, killed after the grace ----

TEST_F(BotProcessTest, StopLetsABotThatHonoursSigtermEndByItself)
{
    BotProcess bot;
    QSignalSpy stopped(&bot, &BotProcess::stopped);
    const LaunchResult launch = bot.launch(QStringLiteral(QUILLON_BOTSIM_PATH), folder_, output_);
    ASSERT_TRUE(launch.started) << qPrintable(launch.error);
    strangers_.emplace_back(launch.pid, BotName);
    waitForBrowsersIn(folder_);
    waitForStandInToListen();

    // A grace far beyond the deadline: `stopped` in time means the stop ended with the tree.
    bot.stop(10min);
    ASSERT_TRUE(stopped.wait(DeadlineMs));
    EXPECT_TRUE(isGone(launch.pid));
    EXPECT_TRUE(readOutput().contains(QStringLiteral("stopping on SIGTERM")))
        << qPrintable(readOutput());
}

TEST_F(BotProcessTest, StopKillsABotThatIgnoresSigtermAfterTheGrace)
{
    const QString program = writeScript(folder_, QStringLiteral("stubborn.sh"),
                                        "trap 'echo asked to stop' TERM\n"
                                        "echo running\n"
                                        "while :; do sleep 0.05; done\n");
    BotProcess bot;
    QSignalSpy stopped(&bot, &BotProcess::stopped);
    const LaunchResult launch = bot.launch(program, folder_, output_);
    ASSERT_TRUE(launch.started) << qPrintable(launch.error);
    strangers_.emplace_back(launch.pid, procText(launch.pid, "comm"));
    ASSERT_TRUE(waitUntil([&] { return readOutput().contains(QStringLiteral("running")); }));

    bot.stop(300ms);
    bot.stop(0ms); // a stop during a stop changes nothing
    ASSERT_TRUE(stopped.wait(DeadlineMs));
    EXPECT_TRUE(isGone(launch.pid));
    EXPECT_TRUE(readOutput().contains(QStringLiteral("asked to stop"))) << qPrintable(readOutput());
    EXPECT_FALSE(stopped.wait(200)) << "stopped twice";
}

TEST_F(BotProcessTest, StopAndSweepWithNothingToDoAnswerFromTheEventLoop)
{
    BotProcess bot;
    QSignalSpy stopped(&bot, &BotProcess::stopped);
    bot.stop(1s);
    LeftoverSweep sweep({}, 1s);
    QSignalSpy finished(&sweep, &LeftoverSweep::finished);
    EXPECT_EQ(stopped.size(), 0) << "emitted from inside stop()";
    EXPECT_TRUE(stopped.wait(DeadlineMs));
    EXPECT_TRUE(finished.size() == 1 || finished.wait(DeadlineMs));
}

// ---- What the bot gets: its output file, its input, nothing else of the panel's ----

TEST_F(BotProcessTest, TheBotsOutputReachesItsFileAndTheBotGetsNothingElseOfThePanels)
{
    QFile earlier(output_);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier run's output\n");
    earlier.close();
    // A descriptor of the panel's without close-on-exec, at a number the shell does not use.
    const int panelsOwn = ::dup2(::open("/dev/null", O_RDONLY), 57);
    ASSERT_EQ(panelsOwn, 57);

    const QString program =
        writeScript(folder_, QStringLiteral("talker.sh"),
                    "echo to standard output\n"
                    "echo to standard error >&2\n"
                    "if read line; then echo got input; else echo no input; fi\n"
                    "if [ -e /proc/$$/fd/57 ]; then echo inherited; fi\n"
                    "pwd\n");
    BotProcess bot;
    QSignalSpy exited(&bot, &BotProcess::exited);
    const LaunchResult launch = bot.launch(program, folder_, output_);
    ::close(panelsOwn);
    ASSERT_TRUE(launch.started) << qPrintable(launch.error);
    ASSERT_TRUE(exited.wait(DeadlineMs));

    EXPECT_EQ(describeExit(exited.at(0).at(0).value<ProcessExit>()), QStringLiteral("exit code 0"));
    // The panel writes what the pipe brings, a moment after the bot wrote it.
    const QString expected = QStringLiteral("to standard output\nto standard error\nno input\n") +
                             folder_ + QLatin1Char('\n');
    EXPECT_TRUE(waitUntil([&] { return readOutput() == expected; }, DeadlineMs))
        << readOutput().toStdString();
}

TEST_F(BotProcessTest, SaysWhyTheBotDidNotStart)
{
    const QString notExecutable = folder_ + QStringLiteral("/text");
    QFile text(notExecutable);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a program\n");
    text.close();
    const QString aFolder = makeFolder(QStringLiteral("Bot.d"));
    const QString program = writeScript(folder_, QStringLiteral("fine.sh"), "exit 0\n");

    struct Case
    {
        const char* name;
        QString program;
        QString folder;
        QString error;
    } cases[] = {
        {"missing", folder_ + QStringLiteral("/Bot"), folder_,
         QStringLiteral("The file does not exist.")},
        {"a folder", aFolder, folder_, QStringLiteral("It is a folder, not a program.")},
        {"not executable", notExecutable, folder_, QStringLiteral("The file is not executable.")},
        {"no such working folder", program, folder_ + QStringLiteral("/gone"),
         QStringLiteral("Cannot enter the folder")},
        {"output in a missing folder", program, folder_, QStringLiteral("Cannot write")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotProcess bot;
        const QString output = QByteArray(c.name) == "output in a missing folder"
                                   ? root_.filePath(QStringLiteral("gone/out.txt"))
                                   : output_;
        const LaunchResult launch = bot.launch(c.program, c.folder, output);
        EXPECT_FALSE(launch.started);
        EXPECT_EQ(launch.pid, 0);
        EXPECT_TRUE(launch.error.startsWith(c.error)) << qPrintable(launch.error);
        EXPECT_FALSE(bot.isRunning());
    }
    // The children that failed to exec were reaped: no zombie of this program's name is left.
    const QString ownName = procText(::getpid(), "comm");
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const qint64 pid = entry.toLongLong();
        if (pid > 0 && parentOf(pid) == ::getpid() && procText(pid, "comm") == ownName) {
            EXPECT_TRUE(isRunning(pid)) << "an unreaped child " << pid;
        }
    }
}

TEST_F(BotProcessTest, ItsOutputIsHeldWithinItsLimitAtEveryMomentAndIsTheUsersAlone)
{
    constexpr qint64 Limit = 256 * 1024;
    constexpr qint64 OneRead = 64 * 1024;
    const QString chatty =
        writeScript(folder_, QStringLiteral("chatty.sh"),
                    "i=0\nwhile :; do echo \"line $i ........\"; i=$((i+1)); done\n");
    const mode_t umaskBefore = ::umask(022);
    BotProcess bot;
    QSignalSpy cuts(&bot, &BotProcess::outputCut);
    const LaunchResult launch = bot.launch(chatty, folder_, output_, Limit);
    ::umask(umaskBefore);
    ASSERT_TRUE(launch.started) << qPrintable(launch.error);
    struct stat made
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(output_).constData(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0600u) << "the bot's output is readable by others";

    // Looked at as often as the loop turns: never past the limit and one read.
    qint64 largest = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            largest = std::max(largest, QFileInfo(output_).size());
            return cuts.size() >= 5;
        },
        DeadlineMs));
    EXPECT_LE(largest, Limit + OneRead);
    qint64 cutTotal = 0;
    for (const QList<QVariant>& cut : std::as_const(cuts)) {
        EXPECT_GT(cut.at(0).toLongLong(), 0);
        EXPECT_EQ(cut.at(1).toString(), QString());
        cutTotal += cut.at(0).toLongLong();
    }
    EXPECT_TRUE(bot.isRunning());
    QSignalSpy stopped(&bot, &BotProcess::stopped);
    bot.stop(0ms);
    ASSERT_TRUE(stopped.wait(DeadlineMs));

    QFile file(output_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    EXPECT_LE(content.size(), Limit + OneRead);
    ASSERT_FALSE(content.contains('\0')) << "written past a hole where the old end was";
    QList<QByteArray> lines = content.split('\n');
    ASSERT_GT(lines.size(), 2);
    EXPECT_TRUE(lines.takeFirst().contains("bytes of earlier output cut]"));
    lines.removeLast(); // what follows the last newline: empty, or a line the kill cut short
    qint64 last = -1;
    for (const QByteArray& line : std::as_const(lines)) {
        const QList<QByteArray> words = line.split(' ');
        ASSERT_EQ(words.size(), 3) << line.constData();
        const qint64 number = words[1].toLongLong();
        ASSERT_EQ(number, last < 0 ? number : last + 1)
            << "lines lost, out of order or mixed: " << line.constData();
        last = number;
    }
    // Lines 0 to `last` are what the bot wrote by then; the cuts took that, or less, and the
    // notes the earlier cuts put at the top.
    qint64 written = 0;
    for (qint64 n = 0; n <= last; ++n)
        written += QByteArray("line ").size() + QByteArray::number(n).size() + 10;
    constexpr qint64 NoteBytes = 64;
    EXPECT_GE(written + cuts.size() * NoteBytes, cutTotal)
        << "the lines kept are older than what was cut";
}

// ---- A panel killed outright takes its bot down ----

class KilledPanelTest : public BotProcessTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(KilledPanelTest, TakesItsBotAndTheBrowserDown)
{
    QProcess panel;
    panel.setChildProcessModifier([] {
        const rlimit noCore{0, 0}; // SIGQUIT would write a core file
        ::setrlimit(RLIMIT_CORE, &noCore);
    });
    panel.start(QStringLiteral(QUILLON_BOT_PROCESS_PANEL_PATH),
                {QStringLiteral(QUILLON_BOTSIM_PATH), folder_, output_});
    ASSERT_TRUE(panel.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return panel.canReadLine(); }, DeadlineMs))
        << qPrintable(panel.readAllStandardError());
    const qint64 botPid = panel.readLine().trimmed().toLongLong();
    ASSERT_GT(botPid, 0);
    strangers_.emplace_back(botPid, BotName);
    const QList<qint64> browsers = waitForBrowsersIn(folder_);
    waitForStandInToListen();

    ::kill(static_cast<pid_t>(panel.processId()), GetParam());
    ASSERT_TRUE(panel.waitForFinished(DeadlineMs));

    EXPECT_TRUE(waitUntil([&] { return !isRunning(botPid); }, DeadlineMs));
    for (const qint64 pid : browsers)
        EXPECT_TRUE(waitUntil([&] { return !isRunning(pid); }, DeadlineMs)) << "browser " << pid;
    // What the bot says from here on has no reader: the panel that drained its output is gone.
    // The bot and its browser were re-parented to this process on the way: reap them.
    for (const qint64 pid : QList<qint64>{botPid} + browsers) {
        if (!isRunning(pid) && parentOf(pid) == ::getpid())
            ::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledPanelTest, ::testing::Values(SIGKILL, SIGQUIT),
                         [](const auto& row) {
                             return std::string(row.param == SIGKILL ? "SigKill" : "SigQuit");
                         });

// ---- Leftovers of an earlier panel ----

TEST_F(BotProcessTest, FindsAndSweepsOnlyThisFoldersLeftovers)
{
    // This folder's bot is a shell under the name Bot, so that the test can say where its
    // browser works: `Bot -c SCRIPT FOLDER` starts a browser working in FOLDER and waits.
    const QString bot = folder_ + QLatin1Char('/') + BotName;
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sh"), bot));
    const QString browserBelow = QStringLiteral("(cd \"$0\" && exec \"$1\" 300) & wait");
    const QString browserHere = placeBrowser(folder_);
    const QString browserElsewhere = placeBrowser(otherFolder_);
    const QString otherBot = placeBot(otherFolder_);

    // From an earlier panel: this folder's bot with a browser that works elsewhere (it belongs
    // by descent). A lone browser working here is the user's: nothing says it is the bot's.
    const qint64 leftoverBot = startOutsideOurTree(
        bot, {QStringLiteral("-c"), browserBelow, otherFolder_, browserHere}, folder_, BotName);
    QList<qint64> leftoverBotsBrowser;
    ASSERT_TRUE(waitUntil(
        [&] { return !(leftoverBotsBrowser = childrenNamed(leftoverBot, BrowserName)).isEmpty(); },
        DeadlineMs));
    strangers_.emplace_back(leftoverBotsBrowser.first(), BrowserName);
    const qint64 loneBrowser =
        startOutsideOurTree(browserHere, {QStringLiteral("300")}, folder_, BrowserName);

    // Another folder's bot with its browser, and the user's own browser there: never leftovers.
    qint64 strangerBot = 0;
    {
        const ScopedVariable port("BOTSIM_PORT", QByteArray::number(freePort()));
        strangerBot = startOutsideOurTree(otherBot, {}, otherFolder_, BotName);
    }
    QList<qint64> strangerBotsBrowser;
    ASSERT_TRUE(waitUntil(
        [&] { return !(strangerBotsBrowser = childrenNamed(strangerBot, BrowserName)).isEmpty(); },
        DeadlineMs));
    strangers_.emplace_back(strangerBotsBrowser.first(), BrowserName);
    const qint64 usersBrowser =
        startOutsideOurTree(browserElsewhere, {QStringLiteral("300")}, otherFolder_, BrowserName);

    // And this panel's own bot of this folder with its browser working here, running: the
    // caller's tree is never a leftover.
    const QString ownStart = writeScript(folder_, QStringLiteral("own.sh"),
                                         "exec ./Bot -c '(exec ./chromium 300) & wait'\n");
    BotProcess own;
    const LaunchResult launch = own.launch(ownStart, folder_, output_);
    ASSERT_TRUE(launch.started) << qPrintable(launch.error);
    QList<qint64> ownBrowser;
    ASSERT_TRUE(
        waitUntil([&] { return !(ownBrowser = childrenNamed(launch.pid, BrowserName)).isEmpty(); },
                  DeadlineMs));

    QList<qint64> expected{leftoverBot, leftoverBotsBrowser.first()};
    std::sort(expected.begin(), expected.end());
    const Leftovers found = findLeftovers(bot, BrowserName, folder_);
    EXPECT_EQ(found.processes, expected);

    LeftoverSweep sweep(found, 10s);
    QSignalSpy finished(&sweep, &LeftoverSweep::finished);
    ASSERT_TRUE(finished.wait(DeadlineMs));
    for (const qint64 pid : expected)
        EXPECT_FALSE(isRunning(pid)) << pid;
    for (const qint64 pid : {strangerBot, strangerBotsBrowser.first(), usersBrowser, loneBrowser,
                             launch.pid, ownBrowser.first()})
        EXPECT_TRUE(isRunning(pid)) << pid << " " << qPrintable(procText(pid, "cmdline"));
    EXPECT_TRUE(findLeftovers(bot, BrowserName, folder_).isEmpty());
}

TEST_F(BotProcessTest, FindsWhatAKilledPanelLeftByItsMarkerNotByItsName)
{
    // A script bot (it runs as its shell, not as `Bot`) that ignores SIGTERM, with a browser of
    // its own and one that detached (its parent gone at once).
    const QString bot =
        writeScript(folder_, BotName, "trap '' TERM\n(./chromium 301 &)\n./chromium 300 &\nwait\n");
    placeBrowser(folder_);
    QProcess panel;
    panel.start(QStringLiteral(QUILLON_BOT_PROCESS_PANEL_PATH), {bot, folder_, output_});
    ASSERT_TRUE(panel.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return panel.canReadLine(); }, DeadlineMs))
        << qPrintable(panel.readAllStandardError());
    const qint64 botPid = panel.readLine().trimmed().toLongLong();
    ASSERT_GT(botPid, 0);
    strangers_.emplace_back(botPid, procText(botPid, "comm"));
    QList<qint64> browsers;
    ASSERT_TRUE(
        waitUntil([&] { return (browsers = browsersIn(folder_)).size() == 2; }, DeadlineMs));
    for (const qint64 pid : std::as_const(browsers))
        strangers_.emplace_back(pid, BrowserName);

    // The panel is killed; its bot, told to end, does not. Nothing of it is this test's child.
    const qint64 deadPanel = panel.processId();
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ::kill(static_cast<pid_t>(deadPanel), SIGKILL);
    const bool panelEnded = panel.waitForFinished(DeadlineMs);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ASSERT_TRUE(panelEnded);
    EXPECT_TRUE(isRunning(botPid)) << "the bot was to outlive its panel";

    // Never leftovers: a browser here marked by a panel that still runs (its parent), and one
    // marked for another folder by the dead panel.
    const QByteArray thisTag = treeMarkerFolderTag(folder_);
    const QByteArray otherTag = treeMarkerFolderTag(otherFolder_);
    const qint64 livePanel = startOutsideOurTree(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("QUILLON_BOT_TREE=\"$$-1-%1\" ./chromium 302 & wait").arg(thisTag)},
        folder_, QStringLiteral("sh"));
    QList<qint64> liveBrowser;
    ASSERT_TRUE(
        waitUntil([&] { return !(liveBrowser = childrenNamed(livePanel, BrowserName)).isEmpty(); },
                  DeadlineMs));
    strangers_.emplace_back(liveBrowser.first(), BrowserName);
    QByteArray otherMarker = TreeMarkerName.toByteArray();
    otherMarker.chop(1);
    qint64 otherFoldersBrowser = 0;
    {
        const ScopedVariable marked(otherMarker.constData(),
                                    QByteArray::number(deadPanel) + "-1-" + otherTag);
        otherFoldersBrowser = startOutsideOurTree(placeBrowser(otherFolder_),
                                                  {QStringLiteral("303")}, folder_, BrowserName);
    }

    QList<qint64> expected = QList<qint64>{botPid} + browsers;
    std::sort(expected.begin(), expected.end());
    const Leftovers found =
        findLeftovers(folder_ + QLatin1Char('/') + BotName, BrowserName, folder_);
    EXPECT_EQ(found.processes, expected);

    LeftoverSweep sweep(found, 10s);
    QSignalSpy finished(&sweep, &LeftoverSweep::finished);
    ASSERT_TRUE(finished.wait(DeadlineMs));
    for (const qint64 pid : std::as_const(expected))
        EXPECT_FALSE(isRunning(pid)) << pid;
    for (const qint64 pid : {livePanel, liveBrowser.first(), otherFoldersBrowser})
        EXPECT_TRUE(isRunning(pid)) << pid << " " << qPrintable(procText(pid, "cmdline"));
}

} // namespace
} // namespace quillon::test
