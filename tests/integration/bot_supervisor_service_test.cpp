// The bot's service as the supervisor watches it, with the stand-in bot misbehaving on cue: a
// ready bot that stops answering (it hangs, closes its port, or is frozen) is shown and told as
// not answering, and as answering again when it recovers; AutoRestart restarts a silent bot
// within the allowance crashes use; the end of the bot's browser and of its session are told.
#include "bot_knobs.h"
#include "bot_processes.h"
#include "box_recorder.h"
#include "display_recorder.h"
#include "installed_bot.h"
#include "qt_printers.h"
#include "supervisor_waits.h"
#include "temp_app_folder.h"
#include "wait_until.h"

#include "base/log_files.h"
#include "client/http_transfer.h"
#include "core/bot_supervisor.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace quillon {
namespace {

using test::BotKnobs;
using test::BotName;
using test::BoxRecorder;
using test::DisplayRecorder;
using test::isRunning;
using test::killIfNamed;
using test::startAndWait;
using test::supervisorOptions;
using test::TempAppFolder;
using test::waitUntil;

// Checks every second; a check that hangs is given up after a second.
constexpr char QuickChecks[] = "[quillon]\nHealthCheckSeconds=1\n";

// Asks the stand-in bot's test routes; true when it took the request.
bool askBot(const char* path, const QByteArray& body = {})
{
    const TransferResult result =
        httpPostJson(defaultBotBaseUrl() + QLatin1String(path), body);
    const auto* reply = std::get_if<TransferReply>(&result);
    return reply && reply->status == 202;
}

// Runs the event loop for a while, for checks that something does NOT happen.
void keepRunning(int milliseconds)
{
    waitUntil([] { return false; }, milliseconds);
}

SupervisorOptions withAllowance(SupervisorOptions options, int restartLimit,
                                std::chrono::milliseconds restartWindow,
                                std::chrono::milliseconds longestRestartWait)
{
    options.restartLimit = restartLimit;
    options.restartWindow = restartWindow;
    options.longestRestartWait = longestRestartWait;
    // Checks every second and a restart after a second of silence, so that each case is short.
    options.shortestCheckInterval = std::chrono::seconds(1);
    options.shortestRestartAfter = std::chrono::seconds(1);
    options.timeouts.fetchDeadline = std::chrono::seconds(1);
    return options;
}

class BotSupervisorService : public ::testing::Test
{
protected:
    explicit BotSupervisorService(
        int restartLimit = 3, std::chrono::milliseconds restartWindow = std::chrono::minutes(5),
        std::chrono::milliseconds longestRestartWait = std::chrono::hours(1))
        : supervisor(withAllowance(supervisorOptions(folder), restartLimit, restartWindow,
                                   longestRestartWait))
    {
        installBot(folder);
    }
    ~BotSupervisorService() override
    {
        supervisor.stop();
        killIfNamed(supervisor.botPid(), BotName);
    }

    bool online() const
    {
        return display.last.trayImage == TrayImage::Ready && !display.last.serviceNotAnswering;
    }
    void startAndGoOnline()
    {
        ASSERT_TRUE(startAndWait(supervisor));
        ASSERT_TRUE(waitUntil([&] { return online(); }, 30000))
            << "the panel never went online; status: " << display.last.status.toStdString();
    }
    QStringList noticeTexts() const
    {
        QStringList texts;
        for (const QList<QVariant>& notice : notices)
            texts << notice.at(0).toString();
        return texts;
    }

    TempAppFolder folder;
    BoxRecorder boxes;
    BotSupervisor supervisor;
    DisplayRecorder display{supervisor};
    QSignalSpy notices{&supervisor, &BotSupervisor::noticeRequested};
};

struct Silence
{
    const char* name;
    std::function<bool(qint64 bot)> begin;
    std::function<bool(qint64 bot)> end;
};
void PrintTo(const Silence& row, std::ostream* out)
{
    *out << row.name;
}

bool signalBot(qint64 bot, int signal)
{
    return ::kill(static_cast<pid_t>(bot), signal) == 0;
}

class BotSupervisorSilence : public BotSupervisorService,
                             public ::testing::WithParamInterface<Silence>
{
};

TEST_P(BotSupervisorSilence, IsShownAndToldOnceThenTheAnswerBringsBackTheReadyLook)
{
    folder.write(QStringLiteral("conf.ini"), QuickChecks);
    BotKnobs knobs{{"BOTSIM_NO_QR", "1"}, {"BOTSIM_READY_AFTER", "0"}};
    startAndGoOnline();
    const QString phone = display.last.phoneLine;
    const qint64 bot = supervisor.botPid();

    ASSERT_TRUE(GetParam().begin(bot)) << "the bot did not fall silent";
    ASSERT_TRUE(waitUntil([&] { return display.last.serviceNotAnswering; }, 40000))
        << "never shown as not answering";
    const PanelDisplay silent = display.last;
    EXPECT_EQ(silent.status, QStringLiteral("? BOT not answering"));
    EXPECT_EQ(silent.statusColour, StatusColour::Red);
    EXPECT_EQ(silent.trayImage, TrayImage::Offline);
    EXPECT_EQ(silent.trayToolTip, QStringLiteral("The bot does not answer"));
    EXPECT_EQ(silent.phoneLine, phone) << "the last phone read stays";
    keepRunning(3000); // three more failed checks
    ASSERT_EQ(notices.count(), 1) << noticeTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(noticeTexts()[0].startsWith(QStringLiteral("The bot does not answer: ")))
        << noticeTexts()[0].toStdString();
    EXPECT_EQ(notices.at(0).at(1).value<NoticeLevel>(), NoticeLevel::Warning);
    EXPECT_EQ(notices.at(0).at(2).value<NoticeTopic>(), NoticeTopic::Problem);
    EXPECT_TRUE(isRunning(bot)) << "without AutoRestart a silent bot is left as it is";
    // Since when, in the tooltip.
    ASSERT_TRUE(silent.since.isValid());
    EXPECT_EQ(silent.shownToolTip(), QStringLiteral("The bot does not answer (since %1)")
                                         .arg(silent.since.toString(QStringLiteral("HH:mm"))));

    ASSERT_TRUE(GetParam().end(bot)) << "the bot did not answer again";
    ASSERT_TRUE(waitUntil([&] { return online(); }, 40000)) << "the ready look never came back";
    EXPECT_EQ(display.last.status, QStringLiteral("? BOT READY (GREEN)"));
    EXPECT_EQ(display.last.trayToolTip, QStringLiteral("Bot Ready online"));
    keepRunning(2000);
    EXPECT_EQ(noticeTexts(), (QStringList{noticeTexts()[0], QStringLiteral("The bot answers again")}));
    EXPECT_EQ(notices.at(1).at(2).value<NoticeTopic>(), NoticeTopic::Recovery);
    EXPECT_GE(display.last.since, silent.since) << "the ready look has a since of its own";
    EXPECT_TRUE(boxes.boxes.empty()) << "health checks show no box";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BotSupervisorSilence,
    ::testing::Values(
        Silence{"NeverAnswers", [](qint64) { return askBot("/sim/silence", "hang"); },
                [](qint64) { return askBot("/sim/answer"); }},
        Silence{"ClosesItsPort", [](qint64) { return askBot("/sim/silence", "closed"); },
                [](qint64 bot) { return signalBot(bot, SIGUSR1); }},
        Silence{"IsFrozen", [](qint64 bot) { return signalBot(bot, SIGSTOP); },
                [](qint64 bot) { return signalBot(bot, SIGCONT); }}),
    [](const auto& row) { return std::string(row.param.name); });

class BotSupervisorSilentRestart : public BotSupervisorService
{
protected:
    // One restart at once, then a wait of two seconds, the longest: after it, none.
    BotSupervisorSilentRestart()
        : BotSupervisorService(1, std::chrono::seconds(1), std::chrono::seconds(2))
    {
    }
};

TEST_F(BotSupervisorSilentRestart, RestartsASilentBotThenWaitsThenLeavesItToTheUser)
{
    const QString log = folder.logPath() + QStringLiteral("/panel.log");
    writeLogTo(log);
    folder.write(QStringLiteral("conf.ini"),
                 "[quillon]\nAutoRestart=1\nHealthCheckSeconds=1\nRestartAfterSeconds=1\n");
    // Every run of the bot falls silent a second after it is ready, for good.
    BotKnobs knobs{{"BOTSIM_NO_QR", "1"},
                   {"BOTSIM_READY_AFTER", "0"},
                   {"BOTSIM_NO_BROWSER", "1"},
                   {"BOTSIM_SILENT_AFTER", "1"},
                   {"BOTSIM_SILENT_MODE", "closed"}};
    ASSERT_TRUE(startAndWait(supervisor));
    // Restarted once at once; silent again, the allowance is spent: the next restart waits, and
    // the silent bot runs on meanwhile (it may still answer again).
    ASSERT_TRUE(waitUntil([&] { return display.last.nextRestart.isValid(); }, 60000))
        << "no restart waits; status: " << display.last.status.toStdString();
    const qint64 second = supervisor.botPid();
    EXPECT_TRUE(isRunning(second));
    EXPECT_TRUE(display.last.shownToolTip().startsWith(
        QLatin1String("The bot keeps failing; next start at ")))
        << display.last.shownToolTip().toStdString();
    ASSERT_TRUE(waitUntil([&] { return supervisor.botPid() != second; }, 30000))
        << "the restart that waited never came";
    const qint64 third = supervisor.botPid();
    // Silent again after the longest wait: no more restarts, and the bot is left be.
    ASSERT_TRUE(waitUntil([&] { return display.last.restartsStopped; }, 30000));
    keepRunning(3000);
    EXPECT_EQ(supervisor.botPid(), third);
    EXPECT_TRUE(isRunning(third));
    qInstallMessageHandler(nullptr);

    QStringList problems;
    for (const QList<QVariant>& notice : notices)
        if (notice.at(2).value<NoticeTopic>() == NoticeTopic::Problem)
            problems << notice.at(0).toString();
    const QStringList expected{QStringLiteral("The bot has not answered for 1 s; restarting it"),
                               QStringLiteral("The bot keeps failing (it does not answer); next "
                                              "start at "),
                               QStringLiteral("The bot keeps failing (it does not answer); "
                                              "restarts stopped: press Start")};
    qsizetype found = 0;
    for (const QString& problem : problems)
        if (found < expected.size() && problem.startsWith(expected[found]))
            ++found;
    EXPECT_EQ(found, expected.size()) << problems.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(notices.last().at(1).value<NoticeLevel>(), NoticeLevel::Warning);

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray lines = file.readAll();
    EXPECT_EQ(lines.count("the bot has not answered for 1 s: restarting it"), 1)
        << lines.toStdString();
    EXPECT_EQ(lines.count("no more restarts until Start"), 1) << lines.toStdString();
    EXPECT_EQ(lines.count("started the bot, pid"), 3) << lines.toStdString();
    // The silent bot was asked to end, as Stop asks, before the new one started: its own last
    // words are in the output it left (kept as the previous run's).
    QFile previous(botOutputFile(folder.logPath()) + QStringLiteral(".1"));
    ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
    const QByteArray lastWords = previous.readAll();
    EXPECT_TRUE(lastWords.contains("stopping on SIGTERM")) << lastWords.toStdString();
}

TEST_F(BotSupervisorService, TheEndsOfTheBrowserAndOfTheSessionAreToldOnceEach)
{
    folder.write(QStringLiteral("conf.ini"), QuickChecks);
    BotKnobs knobs{{"BOTSIM_NO_QR", "1"}, {"BOTSIM_READY_AFTER", "0"}, {"BOTSIM_PAIR_AFTER", "1"}};
    QSignalSpy windowShown{&supervisor, &BotSupervisor::windowShowRequested};
    QSignalSpy readyAfterPairing{&supervisor, &BotSupervisor::readyAfterPairing};
    startAndGoOnline();
    ASSERT_TRUE(waitUntil([&] { return !test::childrenNamed(supervisor.botPid(),
                                                            test::BrowserName).isEmpty(); }));
    keepRunning(6000); // the browser is seen at a look through the tree

    ASSERT_TRUE(askBot("/sim/end-browser"));
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 1; }, 30000));
    EXPECT_EQ(noticeTexts()[0], QStringLiteral("The bot's browser has ended"));

    ASSERT_TRUE(askBot("/sim/end-session"));
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 2; }, 30000));
    EXPECT_EQ(noticeTexts()[1],
              QStringLiteral("The session ended; scan the new code to pair again"));
    ASSERT_TRUE(waitUntil([&] { return windowShown.count() > 0; }, 30000))
        << "the new code did not bring the window up";
    // Paired again a second later: online once more, with the ready notice of a pairing.
    ASSERT_TRUE(waitUntil([&] { return readyAfterPairing.count() == 1; }, 40000));
    EXPECT_TRUE(online());
    keepRunning(6000);
    EXPECT_EQ(notices.count(), 2) << noticeTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(isRunning(supervisor.botPid()));
}

// A bot killed together with its browser (as a crash or the user's kill takes both) is told as
// the bot's end alone: the browser's end is told only once the bot has outlived it. The second
// kill comes a second after the first, a window in which a look through the tree falls one
// time in five.
TEST_F(BotSupervisorService, ABotThatEndsWithItsBrowserIsToldAsTheBotsEndAlone)
{
    folder.write(QStringLiteral("conf.ini"), QuickChecks);
    BotKnobs knobs{{"BOTSIM_NO_QR", "1"}, {"BOTSIM_READY_AFTER", "0"}, {"BOTSIM_PAIR_AFTER", "1"}};
    startAndGoOnline();
    QList<qint64> browsers;
    ASSERT_TRUE(waitUntil([&] {
        return !(browsers = test::childrenNamed(supervisor.botPid(), test::BrowserName)).isEmpty();
    }));
    keepRunning(6000); // the browser is seen at a look through the tree
    const qint64 bot = supervisor.botPid();
    for (const qint64 browser : browsers)
        ::kill(pid_t(browser), SIGKILL);
    keepRunning(1000);
    ::kill(pid_t(bot), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return !supervisor.botRunning(); }));
    keepRunning(12000); // two looks through the tree and more
    ASSERT_FALSE(notices.isEmpty());
    for (const QString& text : noticeTexts())
        EXPECT_FALSE(text.contains(QLatin1String("browser"))) << text.toStdString();
    EXPECT_TRUE(noticeTexts().last().startsWith(QLatin1String("The bot stopped unexpectedly")))
        << noticeTexts().join(QLatin1Char('|')).toStdString();
}

} // namespace
} // namespace quillon
