// Start, Stop and the autostart with real processes: the stand-in bot started in a temporary
// folder, watched through /proc; a bot that cannot be started. Stop and Remove Session on the
// files alone are in unit/bot_supervisor_control_test.cpp.
#include "bot_processes.h"
#include "box_recorder.h"
#include "display_recorder.h"
#include "installed_bot.h"
#include "qt_printers.h"
#include "supervisor_in_folder.h"
#include "supervisor_waits.h"
#include "temp_app_folder.h"
#include "wait_until.h"

#include "core/bot_supervisor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace quillon {
namespace {

using test::BotName;
using test::BoxRecorder;
using test::BrowserName;
using test::childrenNamed;
using test::DisplayRecorder;
using test::isRunning;
using test::killIfNamed;
using test::procText;
using test::startAndWait;
using test::stopAndWait;
using test::supervisorOptions;
using test::TempAppFolder;
using test::waitUntil;

// What an earlier run left in a marker: no bot writes this.
const QByteArray StaleMarker = "left over from an earlier run";

class BotSupervisorControl : public test::SupervisorInFolder
{
protected:
    ~BotSupervisorControl() override
    {
        killIfNamed(supervisor.botPid(), BotName);
        for (qint64 browser : browsers)
            killIfNamed(browser, BrowserName);
    }

    QList<qint64> browsers;
};

TEST_F(BotSupervisorControl, StartLaunchesTheBotInItsFolderAndStopKillsItWithItsBrowser)
{
    installBot(folder);
    for (const char* stale : {"qr.txt", "ws.txt", "start.txt"})
        folder.write(QString::fromLatin1(stale), StaleMarker);
    // A count left from an earlier run, which Start begins again.
    supervisor.tick();
    supervisor.tick();
    ASSERT_EQ(supervisor.tickCount(), 2);
    boxes.boxes.clear();
    QSignalSpy inputsCleared(&supervisor, &BotSupervisor::inputsCleared);

    ASSERT_TRUE(startAndWait(supervisor));

    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
    const qint64 bot = supervisor.botPid();
    ASSERT_GT(bot, 0);
    EXPECT_EQ(display.last.botPid, QString::number(bot));
    EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(bot)),
              QFileInfo(folder.path()).canonicalFilePath());
    EXPECT_EQ(procText(bot, "comm"), BotName);
    // The stale markers went before the launch; the ones there now are the new bot's.
    EXPECT_TRUE(waitUntil([&] { return folder.exists(QStringLiteral("start.txt")); }));
    EXPECT_TRUE(waitUntil([&] {
        QFile marker(folder.file(QStringLiteral("start.txt")));
        return marker.open(QIODevice::ReadOnly) && marker.readAll() != StaleMarker;
    })) << "the stale start marker is still there";
    EXPECT_EQ(supervisor.tickInterval(), 1000);
    EXPECT_FALSE(display.last.startAvailable);
    EXPECT_FALSE(display.last.removeSessionAvailable);
    EXPECT_TRUE(display.last.startLineVisible);
    EXPECT_EQ(inputsCleared.count(), 1);
    EXPECT_EQ(supervisor.tickCount(), 0);

    ASSERT_TRUE(waitUntil([&] {
        browsers = childrenNamed(bot, BrowserName);
        return !browsers.isEmpty();
    })) << "the stand-in bot starts a browser";
    EXPECT_TRUE(waitUntil([&] { return supervisor.tickCount() > 0; }))
        << "the tick runs on its own while the bot runs";

    supervisor.stop();
    EXPECT_FALSE(display.last.startAvailable) << "Start waits until the old bot is gone";
    EXPECT_FALSE(display.last.stopAvailable);
    ASSERT_TRUE(waitUntil([&] { return !supervisor.botRunning(); }));
    expectStoppedLook();
    // The look comes once the tree has gone, not before.
    EXPECT_FALSE(isRunning(bot)) << "the bot survived Stop";
    for (qint64 browser : browsers)
        EXPECT_FALSE(isRunning(browser)) << "the browser survived Stop";
    EXPECT_EQ(display.last.botPid, QString::number(bot)) << "Stop leaves the last id shown";
    EXPECT_EQ(inputsCleared.count(), 1);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(BotSupervisorControl, AStartMarkerBackDuringThePauseSkipsTheLaunch)
{
    installBot(folder);
    // Something writes the start marker again and again, so it is back right after Start has
    // deleted it, whatever the pause before the launch lasts.
    std::atomic<bool> writing = true;
    std::thread writer([&] {
        while (writing)
            folder.write(QStringLiteral("start.txt"), "x");
    });
    const bool launched = startAndWait(supervisor);
    writing = false;
    writer.join();
    ASSERT_TRUE(launched);
    EXPECT_EQ(supervisor.botPid(), 0);
    EXPECT_EQ(display.last.botPid, QStringLiteral("0"));
    EXPECT_FALSE(display.last.startAvailable);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(BotSupervisorControl, ABotThatCannotStartGivesABoxAndTheStoppedLook)
{
    const QString program = folder.file(QStringLiteral("Bot"));
    struct Case
    {
        const char* name;
        std::function<void()> prepare;
        const char* reason;
        bool folderHint; // only a missing bot is likely the wrong folder
    } cases[] = {
        {"missing", [] {}, "does not exist", true},
        {"not executable",
         [&] {
             folder.write(QStringLiteral("Bot"), "#!/bin/sh\n");
             QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
         },
         "not executable", false},
        {"a folder", [&] { QDir().mkpath(program); }, "folder", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(program);
        QDir(program).removeRecursively();
        c.prepare();
        boxes.boxes.clear();
        QSignalSpy inputsCleared(&supervisor, &BotSupervisor::inputsCleared);
        ASSERT_TRUE(startAndWait(supervisor));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].icon, BoxIcon::Error);
        EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("The bot could not be started.")))
            << boxes.boxes[0].text.toStdString();
        EXPECT_TRUE(boxes.boxes[0].text.contains(program));
        EXPECT_TRUE(boxes.boxes[0].text.contains(QLatin1String(c.reason)));
        EXPECT_EQ(boxes.boxes[0].text.endsWith(QStringLiteral(
                      "\nPut the panel beside Bot, or start it with --folder and the folder "
                      "that holds Bot.")),
                  c.folderHint)
            << boxes.boxes[0].text.toStdString();
        expectStoppedLook();
        EXPECT_EQ(supervisor.botPid(), 0);
        EXPECT_EQ(inputsCleared.count(), 0) << "what the user typed stays";
    }
}

TEST_F(BotSupervisorControl, ABotPathWithShellCharactersStartsExactlyThatFile)
{
    // The folder's name would run commands if it ever reached a shell.
    QTemporaryDir base;
    const QString odd = base.path() + QStringLiteral("/a b'\"$(touch pwned);é東");
    QDir().mkpath(odd);
    QFile::copy(QStringLiteral(QUILLON_BOTSIM_PATH), odd + QStringLiteral("/Bot"));
    SupervisorOptions options;
    options.appFolder = odd;
    BotSupervisor oddSupervisor(options);
    ASSERT_TRUE(startAndWait(oddSupervisor));
    const qint64 bot = oddSupervisor.botPid();
    ASSERT_GT(bot, 0);
    EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(bot)),
              odd + QStringLiteral("/Bot"));
    EXPECT_FALSE(QFileInfo::exists(base.path() + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("pwned")));
    ASSERT_TRUE(stopAndWait(oddSupervisor));
    EXPECT_FALSE(isRunning(bot));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(BotSupervisorControl, StopOnCloseKillsTheBot)
{
    installBot(folder);
    ASSERT_TRUE(startAndWait(supervisor));
    const qint64 bot = supervisor.botPid();
    ASSERT_GT(bot, 0);
    folder.write(QStringLiteral("ws.txt"), "");

    supervisor.stopOnClose();

    EXPECT_TRUE(waitUntil([&] { return !isRunning(bot); })) << "the bot outlived the panel";
    EXPECT_FALSE(folder.exists(QStringLiteral("ws.txt")));
    EXPECT_EQ(display.last.status, QStringLiteral("? BOT offline"));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(BotSupervisorAutostart, AutostratOneStartsTheBot)
{
    TempAppFolder folder;
    installBot(folder);
    folder.write(QStringLiteral("conf.ini"), "[quillon]\r\nAutostrat=1\r\n");
    BoxRecorder boxes;
    BotSupervisor supervisor(supervisorOptions(folder));
    const DisplayRecorder display(supervisor);
    QSignalSpy inputsCleared(&supervisor, &BotSupervisor::inputsCleared);

    supervisor.startIfConfigured();
    ASSERT_TRUE(waitUntil([&] { return !display.last.launchPending; }));

    const qint64 bot = supervisor.botPid();
    EXPECT_GT(bot, 0);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(display.last.startAvailable);
    EXPECT_EQ(inputsCleared.count(), 1);
    EXPECT_EQ(supervisor.tickInterval(), 1000);
    ASSERT_TRUE(stopAndWait(supervisor));
    EXPECT_FALSE(isRunning(bot));
}

// Start is observed through its one visible trace in a folder without a bot: the box that says
// the bot could not be started. No box means Start was not pressed. (Every way of writing the
// value is judged in the settings' own tests; these rows show the file, the section, the key
// and the judgement are the ones Start follows.)
TEST(BotSupervisorAutostart, TheSettingsFileDecides)
{
    struct Case
    {
        const char* name;
        std::optional<QByteArray> settings; // nothing: no file
        bool starts;
    } cases[] = {
        {"one", QByteArray("[quillon]\nAutostrat=1\n"), true},
        {"one judged as a number", QByteArray("[QUILLON]\nautostrat = 1.0\n"), true},
        {"zero", QByteArray("[quillon]\nAutostrat=0\n"), false},
        {"a word", QByteArray("[quillon]\nAutostrat=yes\n"), false},
        {"another section", QByteArray("[other]\nAutostrat=1\n"), false},
        {"no file", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempAppFolder folder;
        if (c.settings)
            folder.write(QStringLiteral("conf.ini"), *c.settings);
        BoxRecorder boxes;
        BotSupervisor supervisor(supervisorOptions(folder));
        const DisplayRecorder display(supervisor);
        supervisor.startIfConfigured();
        EXPECT_TRUE(waitUntil([&] { return !display.last.launchPending; }));
        EXPECT_EQ(boxes.boxes.size(), c.starts ? 1u : 0u);
        EXPECT_TRUE(display.last.startAvailable) << "a failed start leaves Start available";
    }
}

} // namespace
} // namespace quillon
