// Start, STOP and Remove Session with real processes: the stand-in bot in a temporary folder.
#include "gui_fixtures.h"

#include "shell/Form1.h"
#include "core/interval_timer.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {
namespace {

using test::BoxRecorder;
using test::TempAppFolder;
using test::waitUntil;

// Gives an empty string when the entry cannot be opened, as happens once the process is gone; the
// callers below read that as "no such process".
QString procText(qint64 pid, const char* entry)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry)));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// Alive and not a zombie waiting for its parent.
bool running(qint64 pid)
{
    // A stat line reads like "4242 (Bot) S 4200 ...". What follows the closing bracket, trimmed,
    // is "S 4200 ...", so its first character is the state. A killed child that nobody has reaped
    // keeps its /proc entry with state Z, so the entry's existence alone would not show that it
    // ended.
    const QString stat = procText(pid, "stat");
    return !stat.isEmpty() && stat.section(QLatin1Char(')'), 1).trimmed().at(0) != QLatin1Char('Z');
}

// Processes whose parent is `parent` and whose name is `name`.
QList<qint64> childrenNamed(qint64 parent, const QString& name)
{
    // The name is compared with the kernel's comm, which holds at most 15 characters, so a longer
    // `name` would match nothing.
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        // /proc also holds entries such as "self" and "sys"; only the numeric ones are processes.
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || procText(pid, "comm") != name)
            continue;
        // A process may end between the listing and this read. Its text is then empty, the parent
        // parses as 0, and it is left out.
        const QString stat = procText(pid, "stat");
        // After the bracket come the state and then the parent's id: from "S 4200 ..." field 1 is
        // 4200.
        if (stat.section(QLatin1Char(')'), 1)
                .trimmed()
                .section(QLatin1Char(' '), 1, 1)
                .toLongLong() == parent)
            found << pid;
    }
    return found;
}

// Gives each test a loaded form over a temporary folder of its own, records the message boxes, and
// kills what a test leaves running, even when an assertion ends it early.
class Form1BotControl : public ::testing::Test
{
protected:
    Form1BotControl()
    {
        Form1Options options;
        options.appFolder = folder.path();
        form = std::make_unique<Form1>(options);
        form->Form_Load();
    }
    ~Form1BotControl() override
    {
        // The check for a positive id matters: kill with 0 signals the caller's whole process
        // group, which would end the test program itself.
        if (form->BotPid > 0)
            ::kill(form->BotPid, SIGKILL);
        // Killing the bot does not end its children, so browsers a test has found are killed by
        // their own ids.
        for (qint64 browser : browsers)
            ::kill(static_cast<pid_t>(browser), SIGKILL);
    }

    // What the window and tray must show whenever no bot runs. It is shared by the tests of STOP
    // and of a failed Start, so both have to end in the same state.
    void expectStoppedLook()
    {
        EXPECT_EQ(form->Timer1->Interval(), 0);
        EXPECT_TRUE(form->cmdStart->isEnabled());
        EXPECT_TRUE(form->mnustart->isEnabled());
        // isVisibleTo tells whether the button would show if the form did, so the check holds
        // while the form itself is hidden.
        EXPECT_TRUE(form->Command3->isVisibleTo(form.get()));
        EXPECT_EQ(form->lblStatus->text(), QStringLiteral("? BOT offline"));
        EXPECT_EQ(form->lblStatus->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        EXPECT_EQ(form->SysTray->TooltipText(), QStringLiteral("Bot offline"));
        EXPECT_TRUE(form->Label4->text().isEmpty());
    }

    // Members are destroyed in reverse order, so the form goes first, while the box recorder and
    // the folder it works in still exist.
    TempAppFolder folder;
    BoxRecorder boxes;
    std::unique_ptr<Form1> form;
    QList<qint64> browsers;
};

// Follows one bot through its whole life: stale files, launch, the look while running, a browser
// of its own, then STOP.
TEST_F(Form1BotControl, StartLaunchesTheBotInItsFolderAndStopKillsItWithItsBrowser)
{
    folder.installBot();
    // Each stale file holds the three bytes of "old"; the size check on start.txt below relies on
    // that length to tell the old file from the bot's.
    for (const char* stale : {"qr.txt", "ws.txt", "start.txt"})
        folder.write(QString::fromLatin1(stale), "old");
    // Gives Start something to clear; otherwise the empty message box checked below would prove
    // nothing.
    form->txtMessage->setText(QStringLiteral("draft"));

    form->cmdStart_Click();

    // The streamed text is evaluated only when the assertion fails, so front() is not called on an
    // empty list.
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
    ASSERT_GT(form->BotPid, 0);
    EXPECT_EQ(form->Label3->text(), QString::number(form->BotPid));
    // The kernel reports the working folder with links resolved, so the expected path has to be
    // canonical too.
    EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(form->BotPid)),
              QFileInfo(folder.path()).canonicalFilePath());
    EXPECT_EQ(procText(form->BotPid, "comm"), QStringLiteral("Bot"));
    // The stale markers went before the launch; the ones there now are the new bot's.
    EXPECT_TRUE(waitUntil([&] { return folder.exists(QStringLiteral("start.txt")); }));
    EXPECT_NE(QFileInfo(folder.file(QStringLiteral("start.txt"))).size(), 3);
    EXPECT_EQ(form->Timer1->Interval(), 1000);
    EXPECT_FALSE(form->cmdStart->isEnabled());
    EXPECT_FALSE(form->mnustart->isEnabled());
    EXPECT_FALSE(form->Command3->isVisibleTo(form.get()));
    EXPECT_TRUE(form->txtPhone->text().isEmpty());
    EXPECT_TRUE(form->txtMessage->text().isEmpty());
    EXPECT_EQ(form->TickCount, 0);

    // Copied before STOP, so that the later checks do not depend on what STOP does to BotPid.
    const qint64 bot = form->BotPid;
    // The browsers must be found while the bot lives: once it dies they get another parent and a
    // search by parent id would miss them. Keeping them in the fixture also lets its destructor
    // kill them.
    ASSERT_TRUE(waitUntil([&] {
        browsers = childrenNamed(bot, QStringLiteral("chromium"));
        return !browsers.isEmpty();
    })) << "the stand-in bot starts a browser";

    form->Command1_Click();
    expectStoppedLook();
    EXPECT_TRUE(waitUntil([&] { return !running(bot); })) << "the bot survived STOP";
    for (qint64 browser : browsers)
        EXPECT_TRUE(waitUntil([&] { return !running(browser); })) << "the browser survived STOP";
    EXPECT_EQ(form->Label3->text(), QString::number(bot)) << "STOP leaves the last id shown";
    EXPECT_TRUE(boxes.boxes.empty());
}

// STOP must work without a bot, and again when the files it deletes are already gone. Of the three
// markers it removes qr.txt and ws.txt only.
TEST_F(Form1BotControl, StopWithNothingRunningAndTwiceGivesTheSameLook)
{
    folder.write(QStringLiteral("qr.txt"), "code");
    folder.write(QStringLiteral("ws.txt"), "");
    folder.write(QStringLiteral("start.txt"), "");
    form->Command1_Click();
    expectStoppedLook();
    EXPECT_FALSE(folder.exists(QStringLiteral("qr.txt")));
    EXPECT_FALSE(folder.exists(QStringLiteral("ws.txt")));
    EXPECT_TRUE(folder.exists(QStringLiteral("start.txt"))) << "STOP leaves the start marker";
    form->Command1_Click();
    expectStoppedLook();
    EXPECT_TRUE(boxes.boxes.empty());
}

// Start deletes the marker, pauses, then looks for it again, and launches only if it is still
// absent.
TEST_F(Form1BotControl, AStartMarkerBackDuringThePauseSkipsTheLaunch)
{
    folder.installBot();
    // Something writes the start marker again while Start pauses before the launch.
    std::thread writer([&] {
        // The delay has to land inside the pause. A marker written before Start's deletion would
        // be removed with the stale ones, and one written after the pause would come too late to
        // stop the launch.
        QThread::msleep(300);
        folder.write(QStringLiteral("start.txt"), "x");
    });
    form->cmdStart_Click();
    // Joined before anything is checked, since destroying a thread that is still joinable ends the
    // program.
    writer.join();
    EXPECT_EQ(form->BotPid, 0);
    EXPECT_EQ(form->Label3->text(), QStringLiteral("0"));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Form1BotControl, ABotThatCannotStartGivesABoxAndTheStoppedLook)
{
    // `prepare` puts the obstacle in the bot's place, and `reason` is a fragment the box's text
    // must contain.
    struct Case
    {
        const char* name;
        std::function<void()> prepare;
        const char* reason;
    } cases[] = {
        {"missing", [] {}, "does not exist"},
        {"not executable",
         [&] {
             folder.write(QStringLiteral("Bot"), "#!/bin/sh\n");
             // Readable and writable but without the execute bit, so the file exists and still
             // cannot be run.
             QFile::setPermissions(folder.file(QStringLiteral("Bot")),
                                   QFileDevice::ReadOwner | QFileDevice::WriteOwner);
         },
         "not executable"},
        {"a folder", [&] { QDir().mkpath(folder.file(QStringLiteral("Bot"))); }, "folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two removals, because the previous case may have left either a file or a folder at this
        // path and neither call removes both kinds.
        QFile::remove(folder.file(QStringLiteral("Bot")));
        QDir(folder.file(QStringLiteral("Bot"))).removeRecursively();
        c.prepare();
        boxes.boxes.clear();
        form->cmdStart_Click();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].icon, BoxIcon::Error);
        // The box must name the full path as well as the reason, so a user can see which file was
        // tried.
        EXPECT_TRUE(boxes.boxes[0].text.contains(folder.file(QStringLiteral("Bot"))));
        EXPECT_TRUE(boxes.boxes[0].text.contains(QLatin1String(c.reason)));
        expectStoppedLook();
        EXPECT_EQ(form->BotPid, 0);

        // The tray menu's Start must not claim a running bot either.
        boxes.boxes.clear();
        form->mnustart_Click();
        EXPECT_EQ(boxes.boxes.size(), 1u);
        EXPECT_TRUE(form->mnustart->isEnabled());
        EXPECT_TRUE(form->cmdStart->isEnabled());
    }
}

TEST_F(Form1BotControl, ABotPathWithShellCharactersStartsExactlyThatFile)
{
    // The folder's name would run commands if it ever reached a shell.
    QTemporaryDir base;
    const QString odd = base.path() + QStringLiteral("/a b'\"$(touch pwned);é東");
    QDir().mkpath(odd);
    // QFile::copy carries the permissions over, so the copy stays executable.
    QFile::copy(QStringLiteral(QUILLON_BOTSIM_PATH), odd + QStringLiteral("/Bot"));
    Form1Options options;
    options.appFolder = odd;
    Form1 oddForm(options);
    oddForm.Form_Load();
    oddForm.cmdStart_Click();
    ASSERT_GT(oddForm.BotPid, 0);
    // The exe link names the file the process really runs, so a launch that split or altered the
    // path would show here.
    EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(oddForm.BotPid)),
              odd + QStringLiteral("/Bot"));
    // Had a shell expanded the name, "touch pwned" would have left a file in its working folder;
    // both the base folder and the test's own are looked at.
    EXPECT_FALSE(QFileInfo::exists(base.path() + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("pwned")));
    // The fixture's destructor knows only its own form, so this test stops its bot itself.
    const qint64 bot = oddForm.BotPid;
    oddForm.Command1_Click();
    EXPECT_TRUE(waitUntil([&] { return !running(bot); }));
}

// Neither a read-only file, nor one held open, nor a missing folder may stop the removal or raise
// a box. On POSIX, deleting a file depends on the rights to its folder, not on the file's own
// mode.
TEST_F(Form1BotControl, RemoveSessionDeletesBothFoldersWhateverStandsInTheWay)
{
    struct Case
    {
        const char* name;
        bool withCache;
    } cases[] = {{"both folders", true}, {"the cache folder missing", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write(QStringLiteral(".wwebjs_auth/session/Default/state.json"), "{}");
        const QString readOnly = folder.file(QStringLiteral(".wwebjs_auth/session/locked.bin"));
        folder.write(QStringLiteral(".wwebjs_auth/session/locked.bin"), "x");
        QFile::setPermissions(readOnly, QFileDevice::ReadOwner);
        // A file held open by someone, as the bot's browser does.
        const int held = ::open(QFile::encodeName(readOnly).constData(), O_RDONLY);
        // In the second pass nothing recreates the cache folder that the first pass deleted, so it
        // is truly missing.
        if (c.withCache)
            folder.write(QStringLiteral(".wwebjs_cache/v1/index"), "cache");

        form->Command3_Click();

        EXPECT_FALSE(folder.exists(QStringLiteral(".wwebjs_auth")));
        EXPECT_FALSE(folder.exists(QStringLiteral(".wwebjs_cache")));
        ::close(held);
    }
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(form->Command3->isVisibleTo(form.get())) << "Remove Session changes no control";
}

// Tries a link in both positions: as an entry inside one session folder, and in place of the other
// folder itself. The links must go and their target must keep its file.
TEST_F(Form1BotControl, RemoveSessionNeverFollowsALinkOutOfTheFolder)
{
    QTemporaryDir outside;
    QFile keep(outside.path() + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    QDir().mkpath(folder.file(QStringLiteral(".wwebjs_cache")));
    QFile::link(outside.path(), folder.file(QStringLiteral(".wwebjs_cache/link")));
    QFile::link(outside.path(), folder.file(QStringLiteral(".wwebjs_auth")));
    form->Command3_Click();
    // Asks about the link itself; an existence check would follow it to the outside folder.
    EXPECT_FALSE(QFileInfo(folder.file(QStringLiteral(".wwebjs_auth"))).isSymLink());
    EXPECT_FALSE(folder.exists(QStringLiteral(".wwebjs_cache")));
    EXPECT_TRUE(keep.exists());
}

TEST_F(Form1BotControl, ExitStopsOnceRemovesTheIconAndEnds)
{
    // The spy is connected before the click, or it would miss the signal.
    QSignalSpy ended(form.get(), &Form1::programEnded);
    // STOP deletes this file, so its absence afterwards shows that exit ran the stop routine.
    folder.write(QStringLiteral("ws.txt"), "");
    form->exitapp_Click();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(form->SysTray->icon(), nullptr) << "no icon may be left behind";
    EXPECT_EQ(form->lblStatus->text(), QStringLiteral("? BOT offline"));
    EXPECT_FALSE(folder.exists(QStringLiteral("ws.txt")));
    // Ending is not an unload: nothing runs the stop routine again.
    folder.write(QStringLiteral("ws.txt"), "");
    // The marker has just been written again; if Unload or close ran the stop routine a second
    // time, it would vanish.
    form->Unload();
    form->close();
    EXPECT_TRUE(folder.exists(QStringLiteral("ws.txt")));
    EXPECT_EQ(ended.count(), 1);
}

// Does without the fixture, because conf.ini has to be in the folder before the form loads.
TEST(Form1BotAutostart, AutostratOneStartsTheBotWhileLoading)
{
    TempAppFolder folder;
    folder.installBot();
    folder.write(QStringLiteral("conf.ini"), "[quillon]\r\nAutostrat=1\r\n");
    BoxRecorder boxes;
    auto form = test::LoadedForm(folder);
    const qint64 bot = form->BotPid;
    EXPECT_GT(bot, 0);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->cmdStart->isEnabled());
    EXPECT_FALSE(form->mnustart->isEnabled());
    EXPECT_TRUE(form->txtPhone->text().isEmpty()) << "Start empties the box the load filled";
    EXPECT_EQ(form->Timer1->Interval(), 1000);
    // No fixture cleans up here, so STOP is also what ends the bot.
    form->Command1_Click();
    EXPECT_TRUE(waitUntil([&] { return !running(bot); }));
}

// The tray entries must drive the same state as the window's buttons: each click changes both
// Start controls together.
TEST_F(Form1BotControl, TrayMenuStartAndStop)
{
    folder.installBot();
    form->mnustart_Click();
    ASSERT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(form->mnustart->isEnabled());
    EXPECT_FALSE(form->cmdStart->isEnabled());
    const qint64 bot = form->BotPid;
    form->mnuStop_Click();
    EXPECT_TRUE(form->mnustart->isEnabled());
    EXPECT_TRUE(form->cmdStart->isEnabled());
    EXPECT_TRUE(waitUntil([&] { return !running(bot); }));
}

} // namespace
} // namespace quillon
