// The bot's life as the supervisor watches it: the stand-in bot really ends (a crash with code 3,
// SIGTERM, SIGKILL) while the panel shows it online, or the user stops it; with AutoRestart the
// supervisor starts it again within its allowance.
#include "bot_knobs.h"
#include "bot_processes.h"
#include "script_file.h"
#include "box_recorder.h"
#include "display_recorder.h"
#include "installed_bot.h"
#include "qt_printers.h"
#include "supervisor_waits.h"
#include "temp_app_folder.h"
#include "wait_until.h"

#include "core/bot_supervisor.h"
#include "base/log_files.h"

#include <QFile>
#include <QDateTime>
#include <QFileInfo>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <vector>

namespace quillon {
namespace {

using test::BotKnobs;
using test::BotName;
using test::BoxRecorder;
using test::BrowserName;
using test::childrenNamed;
using test::DisplayRecorder;
using test::isRunning;
using test::killIfNamed;
using test::startAndWait;
using test::stopAndWait;
using test::supervisorOptions;
using test::TempAppFolder;
using test::waitUntil;

// Works on its own copy of the options, so the fixture can set the allowance inside its
// initializer list, before the supervisor is built from the result.
SupervisorOptions withAllowance(SupervisorOptions options, int limit,
                                std::chrono::milliseconds window)
{
    options.restartLimit = limit;
    options.restartWindow = window;
    return options;
}

// Runs the event loop for a while, for checks that something does NOT happen.
void keepRunning(int milliseconds)
{
    waitUntil([] { return false; }, milliseconds);
}

class BotSupervisorLife : public ::testing::Test
{
protected:
    // The options name the folder, so `folder` must already exist when they are made: members are
    // built in the order they are declared, not in the order written here. The default allows
    // three restarts within five minutes.
    explicit BotSupervisorLife(int restartLimit = 3,
                               std::chrono::milliseconds restartWindow = std::chrono::minutes(5))
        : supervisor(withAllowance(supervisorOptions(folder), restartLimit, restartWindow))
    {
        installBot(folder);
    }
    // Runs after a failed assertion too, to keep processes from outliving their test: first the
    // supervisor is asked to stop, then whatever still runs is killed by pid. The expected name
    // goes along because a pid may pass to another process once its owner has ended.
    ~BotSupervisorLife() override
    {
        supervisor.stop();
        killIfNamed(supervisor.botPid(), BotName);
        for (qint64 browser : browsers)
            killIfNamed(browser, BrowserName);
    }

    // Starts the bot and waits until the panel shows it online; notes its browser.
    void startAndGoOnline()
    {
        // A failed ASSERT_ returns from this helper and not from the test that called it, so a
        // test that depends on a result checks it again, as the one on unexpected ends does with
        // `browsers`.
        ASSERT_TRUE(startAndWait(supervisor));
        ASSERT_GT(supervisor.botPid(), 0);
        ASSERT_TRUE(waitUntil([&] { return display.last.trayImage == TrayImage::Ready; }, 30000))
            << "the panel never went online; status: " << display.last.status.toStdString();
        waitUntil([&] { return !childrenNamed(supervisor.botPid(), BrowserName).isEmpty(); });
        browsers = childrenNamed(supervisor.botPid(), BrowserName);
    }

    // The order of these members matters: the supervisor's options need the folder, and the
    // recorder and the spies take the supervisor, so they are built after it and destroyed before
    // it.
    TempAppFolder folder;
    BoxRecorder boxes;
    BotSupervisor supervisor;
    DisplayRecorder display{supervisor};
    QSignalSpy notices{&supervisor, &BotSupervisor::noticeRequested};
    QSignalSpy readyNotices{&supervisor, &BotSupervisor::readyAfterPairing};
    QList<qint64> browsers;
};

struct BotEnd
{
    const char* name;
    const char* crashAfter; // seconds, or nullptr: the test ends the bot with `signal`
    // Sent only when `crashAfter` is null; the crash row holds 0 here, which is never passed to
    // kill().
    int signal;
    const char* how; // as the notice words it
};
void PrintTo(const BotEnd& row, std::ostream* out)
{
    *out << row.name;
}

class BotSupervisorUnexpectedEnd : public BotSupervisorLife,
                                   public ::testing::WithParamInterface<BotEnd>
{
};

TEST_P(BotSupervisorUnexpectedEnd, ShowsTheStoppedLookOnceAndCleansUpAfterTheBot)
{
    const BotEnd& end = GetParam();
    BotKnobs knobs{{"BOTSIM_NO_QR", "1"},
                   {"BOTSIM_READY_AFTER", "0"},
                   {"BOTSIM_CRASH_AFTER", end.crashAfter ? end.crashAfter : "never"}};
    startAndGoOnline();
    // Checked here because the later search for running browsers would pass on an empty list:
    // none_of is true when there is nothing to look at.
    ASSERT_FALSE(browsers.isEmpty()) << "the bot started no browser";
    ASSERT_TRUE(folder.exists(QStringLiteral("ws.txt")));
    // Kept for the check after the quiet wait: botPid() goes on giving the ended bot's pid, so an
    // unchanged value means that no new bot was started.
    const qint64 pid = supervisor.botPid();

    if (!end.crashAfter)
        ::kill(static_cast<pid_t>(pid), end.signal);
    ASSERT_TRUE(waitUntil([&] { return notices.count() > 0; }, 30000)) << "no notice came";

    const PanelDisplay& shown = display.last;
    EXPECT_EQ(shown.status, QStringLiteral("? BOT stopped unexpectedly"));
    EXPECT_EQ(shown.statusColour, StatusColour::Red);
    EXPECT_TRUE(shown.startAvailable);
    EXPECT_TRUE(shown.removeSessionAvailable);
    EXPECT_EQ(shown.trayImage, TrayImage::Offline);
    EXPECT_EQ(shown.trayToolTip, QStringLiteral("Bot offline"));
    EXPECT_TRUE(shown.phoneLine.isEmpty());
    EXPECT_EQ(supervisor.tickInterval(), 0);
    EXPECT_FALSE(folder.exists(QStringLiteral("ws.txt")));
    EXPECT_FALSE(folder.exists(QStringLiteral("qr.txt")));
    EXPECT_TRUE(waitUntil([&] {
        return std::none_of(browsers.begin(), browsers.end(), isRunning);
    })) << "the browser the bot left behind still runs";

    const QString notice = notices.at(0).at(0).toString();
    // The panel is the bot's parent: it learns how the bot really ended.
    EXPECT_EQ(notice, QStringLiteral("The bot stopped unexpectedly (%1)").arg(QLatin1String(end.how)));
    EXPECT_EQ(notices.at(0).at(1).value<NoticeLevel>(), NoticeLevel::Warning);
    EXPECT_EQ(readyNotices.count(), 0) << "no pairing happened in this run";
    EXPECT_TRUE(boxes.boxes.empty());

    // Said once, and without AutoRestart the bot stays stopped.
    keepRunning(2500);
    EXPECT_EQ(notices.count(), 1);
    EXPECT_EQ(supervisor.botPid(), pid);
    EXPECT_EQ(supervisor.tickInterval(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, BotSupervisorUnexpectedEnd,
    ::testing::Values(BotEnd{"CrashWithCode3", "4", 0, "exit code 3"},
                      BotEnd{"TerminatedWithCode0", nullptr, SIGTERM, "exit code 0"},
                      BotEnd{"KilledBySignal", nullptr, SIGKILL, "killed by signal 9 (SIGKILL)"}),
    [](const auto& row) { return std::string(row.param.name); });

struct UsersEnd
{
    const char* name;
    // Takes the supervisor as an argument because the table of rows is built before any test's
    // fixture exists.
    std::function<void(BotSupervisor&)> end;
};
void PrintTo(const UsersEnd& row, std::ostream* out)
{
    *out << row.name;
}

class BotSupervisorUsersEnd : public BotSupervisorLife,
                              public ::testing::WithParamInterface<UsersEnd>
{
};

TEST_P(BotSupervisorUsersEnd, RaisesNoNotice)
{
    BotKnobs knobs{{"BOTSIM_NO_QR", "1"}, {"BOTSIM_READY_AFTER", "0"}};
    startAndGoOnline();
    // Read before the row's action, since starting again puts another pid in its place; the wait
    // below is for this first process to go.
    const qint64 pid = supervisor.botPid();

    GetParam().end(supervisor);
    ASSERT_TRUE(waitUntil([&] { return !isRunning(pid); })) << "the bot was not stopped";
    keepRunning(1500);
    EXPECT_EQ(notices.count(), 0);
    EXPECT_FALSE(display.last.status.contains(QLatin1String("unexpectedly")))
        << display.last.status.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, BotSupervisorUsersEnd,
    ::testing::Values(UsersEnd{"StopAndExit", [](BotSupervisor& s) { s.stop(); }},
                      UsersEnd{"CloseOfTheProgram", [](BotSupervisor& s) { s.stopOnClose(); }},
                      UsersEnd{"StartAgain", [](BotSupervisor& s) { s.start(); }}),
    [](const auto& row) { return std::string(row.param.name); });

struct Allowance
{
    const char* name;
    int limit;
    int windowMs;
    int longestWaitMs;
    // The notices of the crashes, in order, each by how it begins; the last one ends the case.
    std::vector<const char*> notices;
    bool stopped; // whether the last notice leaves the bot stopped until Start
};
void PrintTo(const Allowance& row, std::ostream* out)
{
    *out << row.name;
}

SupervisorOptions withRestartLimits(SupervisorOptions options, const Allowance& allowance)
{
    options = withAllowance(std::move(options), allowance.limit,
                            std::chrono::milliseconds(allowance.windowMs));
    options.longestRestartWait = std::chrono::milliseconds(allowance.longestWaitMs);
    return options;
}

class BotSupervisorAutoRestart : public ::testing::TestWithParam<Allowance>
{
protected:
    BotSupervisorAutoRestart() { installBot(folder); }
    ~BotSupervisorAutoRestart() override
    {
        supervisor.stop();
        killIfNamed(supervisor.botPid(), BotName);
    }

    TempAppFolder folder;
    BoxRecorder boxes;
    BotSupervisor supervisor{withRestartLimits(supervisorOptions(folder), GetParam())};
    DisplayRecorder display{supervisor};
    QSignalSpy notices{&supervisor, &BotSupervisor::noticeRequested};
};

TEST_P(BotSupervisorAutoRestart, RestartsAtOnceThenAfterWaitsThatDoubleThenStops)
{
    const Allowance& allowance = GetParam();
    const int crashes = static_cast<int>(allowance.notices.size());
    folder.write(QStringLiteral("conf.ini"), "[quillon]\nAutoRestart=1\n");
    BotKnobs knobs{{"BOTSIM_NO_QR", "1"}, {"BOTSIM_NO_BROWSER", "1"}, {"BOTSIM_CRASH_AFTER", "1"}};
    // A wait shows when the next start comes, and nothing starts before it.
    QList<QDateTime> nextRestarts;
    QObject::connect(&supervisor, &BotSupervisor::displayChanged, &supervisor,
                     [&](const PanelDisplay& shown) {
                         if (shown.nextRestart.isValid() &&
                             (nextRestarts.isEmpty() || nextRestarts.last() != shown.nextRestart))
                             nextRestarts << shown.nextRestart;
                     });
    supervisor.start();

    ASSERT_TRUE(waitUntil([&] { return notices.count() >= crashes; }, 60000))
        << notices.count() << " notices";
    for (int i = 0; i < crashes; ++i) {
        SCOPED_TRACE(i);
        const QString notice = notices.at(i).at(0).toString();
        EXPECT_TRUE(notice.startsWith(QLatin1String(allowance.notices[i]))) << notice.toStdString();
        EXPECT_EQ(notices.at(i).at(2).value<NoticeTopic>(), NoticeTopic::Problem);
        // Urgent only when the panel gives up.
        const bool last = i == crashes - 1;
        EXPECT_EQ(notices.at(i).at(1).value<NoticeLevel>(),
                  last && allowance.stopped ? NoticeLevel::Warning : NoticeLevel::Information);
    }
    EXPECT_EQ(nextRestarts.count(),
              std::count_if(allowance.notices.begin(), allowance.notices.end(),
                            [](const char* text) { return QByteArray(text).contains("next start"); }));
    if (!allowance.stopped)
        return;
    EXPECT_EQ(display.last.status, QStringLiteral("? BOT keeps crashing: stopped"));
    EXPECT_EQ(display.last.statusColour, StatusColour::Red);
    EXPECT_TRUE(display.last.startAvailable);
    EXPECT_TRUE(display.last.restartsStopped);
    EXPECT_FALSE(display.last.nextRestart.isValid());
    EXPECT_EQ(display.last.shownToolTip(),
              QStringLiteral("The bot keeps failing; restarts stopped: press Start"));
    const qint64 pid = supervisor.botPid();
    keepRunning(2500);
    EXPECT_EQ(notices.count(), crashes) << "started again after giving up";
    EXPECT_EQ(supervisor.botPid(), pid);
    EXPECT_EQ(supervisor.tickInterval(), 0);

    // The user's Start has the whole allowance again.
    notices.clear();
    supervisor.start();
    ASSERT_TRUE(waitUntil([&] { return notices.count() >= 1; }, 30000));
    EXPECT_TRUE(notices.at(0).at(0).toString().endsWith(QLatin1String("; starting it again")))
        << notices.at(0).at(0).toString().toStdString();
    EXPECT_FALSE(display.last.restartsStopped);
}

INSTANTIATE_TEST_SUITE_P(
    Allowances, BotSupervisorAutoRestart,
    ::testing::Values(
        // Three at once; then a wait of twice the window, which is the longest: after it, the
        // next failure stops the restarts.
        Allowance{"ThreeAtOnceThenAWaitThenStopped",
                  3,
                  500,
                  1000,
                  {"The bot stopped unexpectedly (exit code 3); starting it again",
                   "The bot stopped unexpectedly (exit code 3); starting it again",
                   "The bot stopped unexpectedly (exit code 3); starting it again",
                   "The bot keeps failing (exit code 3); next start at ",
                   "The bot keeps failing (exit code 3); restarts stopped: press Start"},
                  true},
        // Each wait twice the last: crashes a second apart never clear the record.
        Allowance{"WaitsDoubleAndTheRecordIsKept",
                  1,
                  250,
                  60000,
                  {"The bot stopped unexpectedly (exit code 3); starting it again",
                   "The bot keeps failing (exit code 3); next start at ",
                   "The bot keeps failing (exit code 3); next start at ",
                   "The bot keeps failing (exit code 3); next start at "},
                  false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(BotSupervisorLife, ReadyAfterAPairingIsToldOnceWithThePhone)
{
    BotKnobs knobs{{"BOTSIM_PAIR_AFTER", "3"}, {"BOTSIM_QR_ROTATE", "0"}};
    ASSERT_TRUE(startAndWait(supervisor));
    ASSERT_TRUE(waitUntil([&] { return display.last.trayImage == TrayImage::Ready; }, 40000));
    ASSERT_EQ(readyNotices.count(), 1);
    EXPECT_EQ(readyNotices.at(0).at(0).toString(), QStringLiteral("919800000001"));
    keepRunning(2500);
    EXPECT_EQ(readyNotices.count(), 1) << "told again on a later tick";
    EXPECT_EQ(notices.count(), 0);
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether `words` all occur in `text`, each after the one before.
bool inOrder(const QByteArray& text, std::initializer_list<const char*> words)
{
    qsizetype from = 0;
    for (const char* word : words) {
        // The search goes on from the last match, so the right words in the wrong order fail: in
        // "b a", asking for a and then b finds a at 2 and no b from there on, and indexOf gives
        // -1.
        from = text.indexOf(word, from);
        if (from < 0)
            return false;
    }
    return true;
}

// The log tells a run's life in order, and the bot's own output is kept beside it, the last
// run's as .1.
TEST_F(BotSupervisorLife, TheLogTellsTheRunAndTheBotsOutputIsKept)
{
    const QString log = folder.logPath() + QStringLiteral("/panel.log");
    writeLogTo(log);
    {
        BotKnobs knobs{{"BOTSIM_NO_QR", "1"}, {"BOTSIM_READY_AFTER", "0"}, {"BOTSIM_CRASH_AFTER", "4"}};
        startAndGoOnline();
        ASSERT_TRUE(waitUntil([&] { return notices.count() > 0; }, 30000)) << "no notice came";
    }
    const QString pid = QString::number(supervisor.botPid());
    // Puts Qt's default message handler back before the log is read, so messages of the second run
    // below no longer go through the one in place until now.
    qInstallMessageHandler(nullptr);
    const QByteArray lines = contentOf(log);
    EXPECT_TRUE(inOrder(lines, {"quillon.process info: started the bot, pid",
                                "quillon.supervisor info: ready, phone 919800000001",
                                "quillon.process warning: the bot ended on its own: exit code 3"}))
        << lines.toStdString();
    EXPECT_TRUE(lines.contains(pid.toUtf8())) << "the started line names the pid";

    const QString output = botOutputFile(folder.logPath());
    // Read before the second start, which moves this output to the .1 file; the comparison below
    // needs the content as the first run left it.
    const QByteArray firstRun = contentOf(output);
    EXPECT_TRUE(firstRun.contains("crashing now")) << "the bot's own words are not kept";
    ASSERT_TRUE(startAndWait(supervisor));
    EXPECT_EQ(contentOf(output + QStringLiteral(".1")), firstRun) << "the last run's output went";
    ASSERT_TRUE(stopAndWait(supervisor));
}

// A bot that writes to its output as fast as it can: the file is held within its limit at every
// moment (what one read of the pipe adds at most), the bot waits on its pipe, and neither the
// tick nor the bot's own writes fail.
TEST(BotSupervisorOutput, AFloodingBotsOutputStaysWithinItsLimitAtEveryMoment)
{
    TempAppFolder folder;
    BoxRecorder boxes;
    // 2 MiB are 2097152 bytes and one read adds at most 65536, so the largest size accepted below
    // is 2162688.
    constexpr qint64 Limit = 2 * 1024 * 1024;
    constexpr qint64 OneRead = 64 * 1024;
    SupervisorOptions options = supervisorOptions(folder);
    options.botOutputLimit = Limit;
    BotSupervisor supervisor(options);
    // Stands where the installed bot would be. With exec the shell becomes `yes` itself, so the
    // process the supervisor watches and stops is the writer, with no shell in between.
    test::writeScript(folder.file(QStringLiteral("Bot")),
                      "exec yes 'the bot says this as fast as it can, line after line'\n");
    const QString output = botOutputFile(folder.logPath());
    ASSERT_TRUE(startAndWait(supervisor));

    const auto cutLine = [&] {
        QFile file(output);
        return file.open(QIODevice::ReadOnly) &&
               file.read(64).startsWith("[quillon-control: ");
    };
    qint64 largest = 0;
    // Returns false each time, so as a wait condition it never ends the wait and just measures at
    // every poll. A new QFileInfo is made for each look because one object may keep the size it
    // read first.
    const auto watchSize = [&] {
        largest = std::max(largest, QFileInfo(output).size());
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return watchSize() || cutLine(); }, 30000))
        << "the output was never cut";
    const qint32 ticksBefore = supervisor.tickCount();
    waitUntil(watchSize, 4000);
    EXPECT_LE(largest, Limit + OneRead);
    EXPECT_GE(supervisor.tickCount() - ticksBefore, 3) << "the tick was held up";
    // `yes` quits when a write fails, so its still running shows that the pipe stayed open
    // throughout.
    EXPECT_TRUE(supervisor.botRunning()) << "the bot's writes failed under the cut";
    ASSERT_TRUE(stopAndWait(supervisor));
    EXPECT_TRUE(boxes.boxes.empty());
}

} // namespace
} // namespace quillon
