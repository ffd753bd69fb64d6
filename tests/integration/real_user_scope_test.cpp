// The bot's scope under a real systemd user manager, the one desktops run: each case brings up
// `systemd --user` of its own in private namespaces (with_real_user_manager.h) and drives the
// panel's supervisor as the user does. A launch is in its scope from its program's first line;
// Stop and Exit end a daemon that cleared its environment and left the bot's tree, which only
// the scope still holds; the next panel of a folder ends the scope a killed panel left and no
// other; a manager that is frozen, or a bus that refuses the scope, costs the bot nothing but
// its scope. What only a stand-in manager can show (the exact calls, a bus without any
// manager) is in user_scope_test.cpp.
#include "with_real_user_manager.h"

#include "bot_processes.h"
#include "qt_printers.h"
#include "script_file.h"
#include "supervisor_waits.h"
#include "temp_app_folder.h"
#include "wait_until.h"

#include "core/bot_supervisor.h"
#include "platform/tree_marker.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace quillon::test {
namespace {

constexpr int DeadlineMs = 30000;

const QString Active = QStringLiteral("active");

// The bot's own cgroups the moment its program runs, put beside it in one piece.
const QByteArray RecordsItsCgroups =
    "cat /proc/$$/cgroup >cgroups.new && mv cgroups.new cgroups-at-start\n";
// A daemon that leaves the bot's tree: a session of its own, an empty environment (so no
// marker of the launch), and a parent that is gone at once.
const QByteArray StartsADaemon = "setsid sh -c 'env -i ./daemon &'\n";
const QByteArray DeafToSigterm = "trap '' TERM\n";

QString scopeOf(const QString& folder, qint64 bot)
{
    return QStringLiteral("quillon-bot-%1-%2.scope")
        .arg(QString::fromLatin1(treeMarkerFolderTag(folder)))
        .arg(bot);
}

// The lines of /proc/<pid>/cgroup the manager places processes by: the unified hierarchy's and
// its own named one's.
QStringList managerLines(const QString& cgroups)
{
    QStringList lines = cgroups.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.removeIf([](const QString& line) {
        return !line.startsWith(QLatin1String("0::")) &&
               !line.contains(QLatin1String(":name=systemd:"));
    });
    return lines;
}

// Whether both of those lines put the process in `unit`.
bool placedIn(const QString& cgroups, const QString& unit)
{
    const QStringList lines = managerLines(cgroups);
    return lines.size() == 2 && std::all_of(lines.cbegin(), lines.cend(), [&](const QString& line) {
               return line.endsWith(QLatin1Char('/') + unit);
           });
}

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What a script wrote in one piece (moved into place), once it is there.
QString waitForFile(const QString& path)
{
    waitUntil([&] { return QFile::exists(path); }, DeadlineMs);
    return readFile(path);
}

qint64 parentOf(qint64 pid)
{
    return procText(pid, "stat")
        .section(QLatin1Char(')'), -1)
        .section(QLatin1Char(' '), 2, 2)
        .toLongLong();
}

// The daemon the bot of `folder` started: in the file it writes, once it has left the tree.
qint64 waitForDaemon(const TempAppFolder& folder)
{
    const qint64 daemon =
        waitForFile(folder.file(QStringLiteral("daemon.pid"))).trimmed().toLongLong();
    EXPECT_GT(daemon, 0) << "the bot's daemon never started";
    return daemon;
}

// A bot for `folder` that starts such a daemon and then sleeps; each deaf to SIGTERM or not.
void writeBotWithDaemon(const TempAppFolder& folder, bool botDeaf, bool daemonDeaf)
{
    writeScript(folder.file(QStringLiteral("daemon")),
                (daemonDeaf ? DeafToSigterm : QByteArray()) +
                    "echo $$ >daemon.new && mv daemon.new daemon.pid\nexec sleep 300\n");
    writeScript(folder.file(QStringLiteral("Bot")),
                (botDeaf ? DeafToSigterm : QByteArray()) + StartsADaemon + "exec sleep 300\n");
}

TEST(RealUserScope, ALaunchIsInItsScopeFromItsProgramsFirstLine)
{
    withRealUserManager({}, [](RealUserManager& manager) {
        TempAppFolder folder;
        writeScript(folder.file(QStringLiteral("Bot")), RecordsItsCgroups + "exec sleep 300\n");
        BotSupervisor supervisor(supervisorOptions(folder));

        ASSERT_TRUE(startAndWait(supervisor));
        const qint64 bot = supervisor.botPid();
        ASSERT_GT(bot, 0);
        const QString scope = scopeOf(folder.path(), bot);
        const QString atStart = waitForFile(folder.file(QStringLiteral("cgroups-at-start")));
        EXPECT_TRUE(placedIn(atStart, scope))
            << atStart.toStdString() << "is not in " << scope.toStdString();
        // The manager's own word, as `systemctl --user status 'quillon-bot-*'` shows the user.
        EXPECT_EQ(manager.activeState(scope), Active);
        EXPECT_EQ(manager.unitsMatching(QStringLiteral("quillon-bot-*")), QStringList{scope});

        ASSERT_TRUE(stopAndWait(supervisor));
        EXPECT_FALSE(isRunning(bot));
        // Collected once its processes are gone, never kept as a failed unit.
        EXPECT_TRUE(waitUntil(
            [&] { return manager.unitsMatching(QStringLiteral("quillon-bot-*")).isEmpty(); },
            DeadlineMs))
            << manager.unitsMatching(QStringLiteral("quillon-bot-*")).join(u' ').toStdString();
    });
}

// How the user ends the bot: Stop, or Exit (the bot asked to end as Stop asks, then the
// program's end kills what is left, as the application does when its event loop quits).
struct UsersEnd
{
    const char* name;
    bool botDeaf;    // the bot ignores SIGTERM: the grace runs out
    bool daemonDeaf; // so does the daemon: only the scope's SIGKILL ends it
    std::function<void(BotSupervisor&)> end;
};
void PrintTo(const UsersEnd& row, std::ostream* out)
{
    *out << row.name;
}

void stop(BotSupervisor& supervisor)
{
    ASSERT_TRUE(stopAndWait(supervisor));
}

void exitProgram(BotSupervisor& supervisor)
{
    QSignalSpy complete(&supervisor, &BotSupervisor::shutDownComplete);
    supervisor.shutDown();
    ASSERT_TRUE(waitUntil([&] { return complete.count() == 1; }, DeadlineMs));
    supervisor.stopOnClose();
}

class RealUserScopeEnd : public ::testing::TestWithParam<UsersEnd>
{
};

TEST_P(RealUserScopeEnd, EndsADaemonThatClearedItsEnvironmentThroughTheScope)
{
    const UsersEnd& row = GetParam();
    withRealUserManager({}, [&row](RealUserManager& manager) {
        TempAppFolder folder;
        writeBotWithDaemon(folder, row.botDeaf, row.daemonDeaf);
        BotSupervisor supervisor(supervisorOptions(folder));
        ASSERT_TRUE(startAndWait(supervisor));
        const qint64 bot = supervisor.botPid();
        const QString scope = scopeOf(folder.path(), bot);
        const qint64 daemon = waitForDaemon(folder);
        ASSERT_GT(daemon, 0);
        // Out of the bot's tree: adopted by the panel, without the launch's marker; held by the
        // scope alone.
        ASSERT_TRUE(waitUntil([&] { return parentOf(daemon) == ::getpid(); }, DeadlineMs))
            << "parent " << parentOf(daemon);
        ASSERT_FALSE(readFile(QStringLiteral("/proc/%1/environ").arg(daemon))
                         .contains(QLatin1String(TreeMarkerName.data(), TreeMarkerName.size())));
        ASSERT_TRUE(placedIn(procText(daemon, "cgroup"), scope))
            << procText(daemon, "cgroup").toStdString();

        row.end(supervisor);
        if (::testing::Test::HasFatalFailure())
            return;
        // Once the end is told, nothing of the launch runs: the scope is gone too.
        EXPECT_FALSE(isRunning(bot));
        EXPECT_FALSE(isRunning(daemon)) << "the daemon outlived the " << row.name;
        EXPECT_NE(manager.activeState(scope), Active) << scope.toStdString();
    });
}

// The deaf daemon beside a bot that hears SIGTERM is the one only the scope keeps: the tree is
// gone long before the grace, and the end waits for the scope all the same.
INSTANTIATE_TEST_SUITE_P(
    Ends, RealUserScopeEnd,
    ::testing::Values(UsersEnd{"StopWithADaemonThatHearsSigterm", false, false, stop},
                      UsersEnd{"StopWithADeafDaemonOnly", false, true, stop},
                      UsersEnd{"StopWithADeafBotAndDaemon", true, true, stop},
                      UsersEnd{"ExitWithADaemonThatHearsSigterm", false, false, exitProgram},
                      UsersEnd{"ExitWithADeafDaemonOnly", false, true, exitProgram},
                      UsersEnd{"ExitWithADeafBotAndDaemon", true, true, exitProgram}),
    [](const auto& row) { return std::string(row.param.name); });

// A panel reduced to its bot, in a process of its own, for a folder: killed outright, it leaves
// its bot's daemon (deaf to SIGTERM, out of every tree) in the launch's scope.
class KilledPanel final
{
public:
    explicit KilledPanel(const TempAppFolder& folder)
    {
        writeBotWithDaemon(folder, false, true);
        panel_.start(QStringLiteral(QUILLON_BOT_PROCESS_PANEL_PATH),
                     {folder.file(QStringLiteral("Bot")), folder.path(),
                      folder.logPath() + QStringLiteral("/bot-output.txt")});
        EXPECT_TRUE(waitUntil([&] { return panel_.canReadLine(); }, DeadlineMs))
            << panel_.readAllStandardError().toStdString();
        bot_ = panel_.readLine().trimmed().toLongLong();
        scope_ = scopeOf(folder.path(), bot_);
        daemon_ = waitForDaemon(folder);
        ::kill(static_cast<pid_t>(panel_.processId()), SIGKILL);
        panel_.waitForFinished();
        // The bot hears its panel's death (SIGTERM); the daemon does not.
        EXPECT_TRUE(waitUntil([&] { return !isRunning(bot_); }, DeadlineMs));
    }

    QString scope() const { return scope_; }
    qint64 daemon() const { return daemon_; }

private:
    QProcess panel_;
    qint64 bot_ = 0;
    qint64 daemon_ = 0;
    QString scope_;
};

TEST(RealUserScope, TheNextPanelEndsTheScopeAKilledPanelLeftAndNoOtherFoldersOrPrograms)
{
    withRealUserManager({}, [](RealUserManager& manager) {
        TempAppFolder folder;
        TempAppFolder otherFolder;
        const KilledPanel mine(folder);
        const KilledPanel theirs(otherFolder);
        // Another program's scope, which the manager's pattern for this folder's scopes matches.
        const QString byHand = QStringLiteral("quillon-bot-%1-by-hand.scope")
                                   .arg(QString::fromLatin1(treeMarkerFolderTag(folder.path())));
        QProcess handMade;
        handMade.start(QStringLiteral("systemd-run"),
                       {QStringLiteral("--user"), QStringLiteral("--scope"),
                        QStringLiteral("--quiet"), QStringLiteral("--unit=") + byHand,
                        QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("trap '' TERM; exec sleep 300")});
        ASSERT_TRUE(waitUntil([&] { return manager.activeState(byHand) == Active; }, DeadlineMs));
        for (const KilledPanel* left : {&mine, &theirs}) {
            ASSERT_GT(left->daemon(), 0);
            ASSERT_TRUE(isRunning(left->daemon()));
            ASSERT_EQ(manager.activeState(left->scope()), Active) << left->scope().toStdString();
        }

        BotSupervisor next(supervisorOptions(folder));
        ASSERT_TRUE(startAndWait(next));

        EXPECT_TRUE(waitUntil([&] { return !isRunning(mine.daemon()); }, DeadlineMs))
            << "the killed panel's daemon outlived the next Start";
        EXPECT_TRUE(
            waitUntil([&] { return manager.activeState(mine.scope()) != Active; }, DeadlineMs));
        // Killed in the same round as this folder's (deaf, it is gone only by SIGKILL): by now
        // the others would be gone too.
        EXPECT_TRUE(isRunning(theirs.daemon())) << "another folder's daemon was ended";
        EXPECT_EQ(manager.activeState(theirs.scope()), Active);
        EXPECT_EQ(handMade.state(), QProcess::Running) << "another program's scope was ended";
        EXPECT_EQ(manager.activeState(byHand), Active);
        ASSERT_TRUE(stopAndWait(next));
    });
}

// Without a scope the bot runs as it would without a manager: started, in the panel's own
// cgroup, and stopped by its tree alone.
struct WithoutScope
{
    const char* name;
    bool frozen;     // the manager gets SIGSTOP before Start: every call to it times out
    bool busRefuses; // the bus answers StartTransientUnit with an error
};
void PrintTo(const WithoutScope& row, std::ostream* out)
{
    *out << row.name;
}

class RealUserManagerWithoutScope : public ::testing::TestWithParam<WithoutScope>
{
};

TEST_P(RealUserManagerWithoutScope, TheBotStillStartsAndStops)
{
    const WithoutScope& row = GetParam();
    withRealUserManager({row.busRefuses}, [&row](RealUserManager& manager) {
        TempAppFolder folder;
        writeScript(folder.file(QStringLiteral("Bot")), RecordsItsCgroups + "exec sleep 300\n");
        BotSupervisor supervisor(supervisorOptions(folder));
        if (row.frozen)
            manager.freeze();

        // A time-out of each call to the manager on the way, no more.
        ASSERT_TRUE(startAndWait(supervisor));
        const qint64 bot = supervisor.botPid();
        ASSERT_GT(bot, 0);
        EXPECT_TRUE(waitUntil([&] { return procText(bot, "comm") == QStringLiteral("sleep"); },
                              DeadlineMs));
        const QString atStart = waitForFile(folder.file(QStringLiteral("cgroups-at-start")));
        EXPECT_EQ(managerLines(atStart), managerLines(procText(::getpid(), "cgroup")))
            << "the bot is not where the panel is";

        ASSERT_TRUE(stopAndWait(supervisor));
        EXPECT_FALSE(isRunning(bot));
        if (!row.frozen) { // a frozen manager answers no question
            EXPECT_TRUE(manager.unitsMatching(QStringLiteral("quillon-bot-*")).isEmpty());
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Managers, RealUserManagerWithoutScope,
                         ::testing::Values(WithoutScope{"Frozen", true, false},
                                           WithoutScope{"RefusedByTheBus", false, true}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace quillon::test
