// The bot's scope under the systemd user manager, against a stand-in manager on a private
// session bus, which records every call: a launch puts the bot, still held before exec, into a
// scope named for its folder, with the properties it needs; Stop and the panel's close go
// through the scope, in the order and with the signals they must; the next panel ends the
// scopes a killed one left for this folder and no other; without a manager on the bus, or when
// it refuses, the tree is the bot's as before and nothing more is asked. The same paths against
// a real `systemd --user` are in real_user_scope_test.cpp; these are what a real one cannot
// show (which calls were made, and a bus that holds no manager at all).
#include "platform/bot_process.h"
#include "platform/systemd_manager_linux.h"
#include "platform/tree_marker.h"

#include "bot_processes.h"
#include "qt_printers.h"
#include "script_file.h"
#include "wait_until.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fnmatch.h>
#include <sys/prctl.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace quillon::test {
namespace {

using namespace std::chrono_literals;

constexpr int DeadlineMs = 30000;

// What the stand-in manager was asked, in order.
struct ManagerCall
{
    QString method;
    QString unit;
    int signal = 0;              // KillUnit
    QString mode;                // StartTransientUnit, and its properties:
    QList<uint> pids;            // PIDs
    QVariantMap properties;      // the plain ones
    bool heldBeforeExec = false; // the process was still the panel's fork when asked
    QStringList patterns;        // ListUnitsByPatterns
};

// The manager's part, acted out: a scope holds the pids it was given, KillUnit signals them, a
// scope whose processes have all ended is gone (as CollectMode=inactive-or-failed has it).
class FakeUserManager final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.systemd1.Manager")
public:
    void holdScope(const QString& unit, qint64 pid)
    {
        QMutexLocker lock(&mutex_);
        units_.insert(unit, {static_cast<uint>(pid)});
    }
    // Another process in `unit`, as a daemon the bot started stays in its scope.
    void joinScope(const QString& unit, qint64 pid)
    {
        QMutexLocker lock(&mutex_);
        units_[unit] << static_cast<uint>(pid);
    }
    void refuseStarts()
    {
        QMutexLocker lock(&mutex_);
        refuse_ = true;
    }
    // The manager takes in its listings and never answers them, as one that hangs does.
    void leaveListingsUnanswered()
    {
        QMutexLocker lock(&mutex_);
        silentListings_ = true;
    }
    QList<ManagerCall> calls() const
    {
        QMutexLocker lock(&mutex_);
        return calls_;
    }
    // The signals KillUnit was asked to send to `unit`, in order.
    QList<int> killsOf(const QString& unit) const
    {
        QList<int> signals_;
        for (const ManagerCall& call : calls()) {
            if (call.method == QLatin1String("KillUnit") && call.unit == unit)
                signals_ << call.signal;
        }
        return signals_;
    }

public slots: // the types spelled out: Qt D-Bus finds a slot's types by their names
    QDBusObjectPath StartTransientUnit(const QString& name, const QString& mode,
                                       const QList<quillon::systemd::UnitProperty>& properties,
                                       const QList<quillon::systemd::AuxiliaryUnit>& /*auxiliary*/)
    {
        ManagerCall call;
        call.method = QStringLiteral("StartTransientUnit");
        call.unit = name;
        call.mode = mode;
        for (const systemd::UnitProperty& property : properties) {
            if (property.name == QLatin1String("PIDs"))
                call.pids = qdbus_cast<QList<uint>>(property.value.variant());
            else
                call.properties.insert(property.name, property.value.variant());
        }
        for (const uint pid : std::as_const(call.pids))
            call.heldBeforeExec = programOf(pid) == programOf(::getpid());
        QMutexLocker lock(&mutex_);
        calls_ << call;
        if (refuse_) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not today"));
            return {};
        }
        units_.insert(name, call.pids);
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/systemd1/job/1"));
    }

    void KillUnit(const QString& name, const QString& whom, int signal)
    {
        QMutexLocker lock(&mutex_);
        ManagerCall call;
        call.method = QStringLiteral("KillUnit");
        call.unit = name;
        call.signal = signal;
        calls_ << call;
        if (whom != QLatin1String("all") || !isHeld(name)) {
            sendErrorReply(QLatin1String(systemd::NoSuchUnitError), name);
            return;
        }
        for (const uint pid : units_.value(name))
            ::kill(static_cast<pid_t>(pid), signal);
    }

    QList<quillon::systemd::UnitStatus> ListUnitsByPatterns(const QStringList& /*states*/,
                                                            const QStringList& patterns)
    {
        QMutexLocker lock(&mutex_);
        ManagerCall call;
        call.method = QStringLiteral("ListUnitsByPatterns");
        call.patterns = patterns;
        calls_ << call;
        if (silentListings_) {
            setDelayedReply(true); // and the reply never comes
            return {};
        }
        systemd::UnitStatuses rows;
        for (auto unit = units_.cbegin(); unit != units_.cend(); ++unit) {
            const bool matches =
                std::any_of(patterns.cbegin(), patterns.cend(), [&](const QString& p) {
                    return ::fnmatch(p.toUtf8().constData(), unit.key().toUtf8().constData(), 0) ==
                           0;
                });
            if (matches && isHeld(unit.key())) {
                systemd::UnitStatus row;
                row.name = unit.key();
                row.activeState = QStringLiteral("active");
                row.path = QDBusObjectPath(QStringLiteral("/org/freedesktop/systemd1/unit/x"));
                row.jobPath = QDBusObjectPath(QStringLiteral("/"));
                rows << row;
            }
        }
        return rows;
    }

private:
    static QString programOf(qint64 pid)
    {
        return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    }
    // A scope is there while one of its processes runs.
    bool isHeld(const QString& unit) const
    {
        const QList<uint> pids = units_.value(unit);
        return std::any_of(pids.cbegin(), pids.cend(), [](uint pid) { return isRunning(pid); });
    }

    mutable QMutex mutex_;
    QList<ManagerCall> calls_;
    QHash<QString, QList<uint>> units_;
    bool refuse_ = false;
    bool silentListings_ = false;
};

class UserScopeTest : public ::testing::Test
{
protected:
    // One private bus for the suite, which the code under test finds as the session bus; the test
    // process plays the panel, a child subreaper.
    static void SetUpTestSuite()
    {
        adoptOrphanedDescendants();
        savedAddress_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        bus_ = new QProcess;
        bus_->start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
        ASSERT_TRUE(bus_->waitForStarted());
        ASSERT_TRUE(waitUntil([] { return bus_->canReadLine(); }, DeadlineMs));
        address_ = QString::fromUtf8(bus_->readLine().trimmed());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
        systemd::registerTypes();
    }
    static void TearDownTestSuite()
    {
        bus_->kill();
        bus_->waitForFinished();
        delete bus_;
        bus_ = nullptr;
        if (savedAddress_.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress_);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        ASSERT_FALSE(address_.isEmpty());
        folder_ = makeFolder(QStringLiteral("app"));
        otherFolder_ = makeFolder(QStringLiteral("other app"));
        output_ = root_.filePath(QStringLiteral("bot output.txt"));
        // A bot that ignores SIGTERM: only a kill ends it.
        stubborn_ = writeScript(folder_ + QStringLiteral("/Bot"), "trap '' TERM\nexec sleep 300\n");
    }

    void TearDown() override
    {
        if (onBus_) {
            QDBusConnection bus(QStringLiteral("fake-user-manager"));
            bus.unregisterService(QLatin1String(systemd::Service));
            bus.unregisterObject(QLatin1String(systemd::ObjectPath));
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-user-manager"));
        }
        thread_.quit();
        thread_.wait();
        for (const auto& process : processes_) {
            process->kill();
            process->waitForFinished();
        }
    }

    // The stand-in manager on the bus, in a thread of its own (the panel's calls to it block).
    // With `ownName` false it is on the bus without the manager's name: no manager there.
    FakeUserManager& startManager(bool ownName = true)
    {
        manager_ = std::make_unique<FakeUserManager>();
        manager_->moveToThread(&thread_);
        thread_.start();
        QDBusConnection bus =
            QDBusConnection::connectToBus(address_, QStringLiteral("fake-user-manager"));
        EXPECT_TRUE(bus.isConnected());
        EXPECT_TRUE(bus.registerObject(QLatin1String(systemd::ObjectPath), manager_.get(),
                                       QDBusConnection::ExportAllSlots));
        if (ownName) {
            EXPECT_TRUE(bus.registerService(QLatin1String(systemd::Service)));
        }
        onBus_ = true;
        return *manager_;
    }

    QString makeFolder(const QString& name)
    {
        const QString path = root_.filePath(name);
        QDir().mkpath(path);
        return QFileInfo(path).canonicalFilePath();
    }

    // A process of this user that ignores SIGTERM, outside any bot's tree and marker.
    QProcess& startStubbornProcess()
    {
        auto& process = *processes_.emplace_back(std::make_unique<QProcess>());
        process.start(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("trap '' TERM; echo deaf; exec sleep 300")});
        // Deaf to SIGTERM once it says so, not merely once it runs.
        EXPECT_TRUE(waitUntil([&] { return process.canReadLine(); }, DeadlineMs));
        return process;
    }

    static QString expectedScope(const QString& folder, qint64 pid)
    {
        return QStringLiteral("quillon-bot-%1-%2.scope")
            .arg(QString::fromLatin1(treeMarkerFolderTag(folder)))
            .arg(pid);
    }

    static QString address_;
    static QByteArray savedAddress_;
    static QProcess* bus_;
    QTemporaryDir root_;
    QString folder_;
    QString otherFolder_;
    QString output_;
    QString stubborn_;
    QThread thread_;
    std::unique_ptr<FakeUserManager> manager_;
    bool onBus_ = false;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

QString UserScopeTest::address_;
QByteArray UserScopeTest::savedAddress_;
QProcess* UserScopeTest::bus_ = nullptr;

TEST_F(UserScopeTest, ALaunchPutsTheHeldBotIntoAScopeNamedForItsFolderAndACloseKillsThrough)
{
    FakeUserManager& manager = startManager();
    BotProcess bot;
    const LaunchResult launch = bot.launch(stubborn_, folder_, output_);
    ASSERT_TRUE(launch.started) << qPrintable(launch.error);
    const QString scope = expectedScope(folder_, launch.pid);

    // Asked without waiting for the answer: the call may reach the manager a moment later.
    ASSERT_TRUE(waitUntil([&] { return !manager.calls().isEmpty(); }, DeadlineMs));
    const QList<ManagerCall> calls = manager.calls();
    ASSERT_EQ(calls.size(), 1);
    const ManagerCall& start = calls.constFirst();
    EXPECT_EQ(start.method, QStringLiteral("StartTransientUnit"));
    EXPECT_EQ(start.unit, scope);
    EXPECT_FALSE(start.unit.contains(QLatin1Char('/')));
    EXPECT_EQ(start.mode, QStringLiteral("fail"));
    EXPECT_EQ(start.pids, QList<uint>{static_cast<uint>(launch.pid)});
    EXPECT_EQ(start.properties.value(QStringLiteral("CollectMode")).toString(),
              QStringLiteral("inactive-or-failed"));
    EXPECT_EQ(start.properties.value(QStringLiteral("SendSIGKILL")), QVariant(false));
    EXPECT_TRUE(start.heldBeforeExec) << "the bot ran its own program before the scope held it";
    // Let go once the scope holds it: the bot runs its program.
    EXPECT_TRUE(waitUntil([&] { return procText(launch.pid, "comm") == QStringLiteral("sleep"); },
                          DeadlineMs));

    bot.kill(); // the panel closes: the manager is told before it returns
    EXPECT_EQ(manager.killsOf(scope), QList<int>{SIGKILL});
    EXPECT_TRUE(waitUntil([&] { return !isRunning(launch.pid); }, DeadlineMs));
}

TEST_F(UserScopeTest, StopAsksTheScopeThenKillsItAfterTheGrace)
{
    FakeUserManager& manager = startManager();
    BotProcess bot;
    QSignalSpy stopped(&bot, &BotProcess::stopped);
    const LaunchResult launch = bot.launch(stubborn_, folder_, output_);
    ASSERT_TRUE(launch.started) << qPrintable(launch.error);
    ASSERT_TRUE(waitUntil([&] { return procText(launch.pid, "comm") == QStringLiteral("sleep"); },
                          DeadlineMs));

    bot.stop(300ms);
    ASSERT_TRUE(waitUntil([&] { return stopped.count() == 1; }, DeadlineMs));
    // The manager's kill is sent without waiting for its answer: it may land after the end.
    const QString scope = expectedScope(folder_, launch.pid);
    EXPECT_TRUE(waitUntil([&] { return manager.killsOf(scope).size() >= 2; }, DeadlineMs));
    EXPECT_EQ(manager.killsOf(scope), (QList<int>{SIGTERM, SIGKILL}));
    EXPECT_FALSE(isRunning(launch.pid));
    EXPECT_FALSE(bot.isRunning());
}

// A bot that ends at once on SIGTERM leaves its tree empty long before the grace; what else its
// scope holds decides when the stop is over.
TEST_F(UserScopeTest, StopEndsOnceTheScopeIsEmptyKillingWhatIsDeafAfterTheGrace)
{
    struct Case
    {
        const char* name;
        bool deafDaemon;   // the scope holds a process outside the tree that ignores SIGTERM
        bool managerHangs; // listings are never answered: the stop ends at its bound
        std::chrono::milliseconds grace; // long where no kill may come, however slow the run
        QList<int> scopeKills;           // what KillUnit was asked to send, in order
    };
    for (const Case& row :
         {Case{"the scope empties with the tree", false, false, 10s, {SIGTERM}},
          Case{"a deaf daemon in the scope", true, false, 300ms, {SIGTERM, SIGKILL}},
          Case{"a deaf daemon and a manager that hangs", true, true, 300ms, {SIGTERM, SIGKILL}}}) {
        SCOPED_TRACE(row.name);
        FakeUserManager& manager = startManager();
        if (row.managerHangs)
            manager.leaveListingsUnanswered();
        const QString hearing = writeScript(folder_ + QStringLiteral("/Bot"), "exec sleep 300\n");
        BotProcess bot;
        const LaunchResult launch = bot.launch(hearing, folder_, output_);
        ASSERT_TRUE(launch.started) << qPrintable(launch.error);
        const QString scope = expectedScope(folder_, launch.pid);
        QProcess* daemon = row.deafDaemon ? &startStubbornProcess() : nullptr;
        if (daemon)
            manager.joinScope(scope, daemon->processId());
        ASSERT_TRUE(waitUntil(
            [&] { return procText(launch.pid, "comm") == QStringLiteral("sleep"); }, DeadlineMs));

        // Whether the daemon still ran the moment the stop was told to be over.
        bool daemonRanAtTheEnd = false;
        QSignalSpy stopped(&bot, &BotProcess::stopped);
        QObject::connect(&bot, &BotProcess::stopped,
                         [&] { daemonRanAtTheEnd = daemon && isRunning(daemon->processId()); });
        bot.stop(row.grace);
        ASSERT_TRUE(waitUntil([&] { return stopped.count() == 1; }, DeadlineMs));
        EXPECT_FALSE(isRunning(launch.pid));
        EXPECT_FALSE(daemonRanAtTheEnd) << "the stop ended before the scope's deaf daemon";
        EXPECT_EQ(manager.killsOf(scope), row.scopeKills);
        TearDown(); // the next row's manager starts afresh
        onBus_ = false;
        processes_.clear();
    }
}

TEST_F(UserScopeTest, TheNextPanelEndsTheScopesLeftForThisFolderAndNoOther)
{
    FakeUserManager& manager = startManager();
    // What a killed panel of this folder left: a daemon without the marker, in its scope; beside
    // it a scope of another folder's panel and one of another program, each stubborn.
    QProcess& left = startStubbornProcess();
    QProcess& otherFolders = startStubbornProcess();
    QProcess& otherPrograms = startStubbornProcess();
    const QString leftScope = expectedScope(folder_, 4242);
    const QString otherFolderScope = expectedScope(otherFolder_, 4243);
    const QString otherProgramScope = QStringLiteral("quillon-bot-other.scope");
    manager.holdScope(leftScope, left.processId());
    manager.holdScope(otherFolderScope, otherFolders.processId());
    manager.holdScope(otherProgramScope, otherPrograms.processId());

    const Leftovers leftovers =
        findLeftovers(folder_ + QStringLiteral("/Bot"), BrowserName, folder_);
    // The manager is asked by the sweep, without waiting: the find names the folder alone.
    EXPECT_EQ(leftovers.scopeFolder, folder_);
    LeftoverSweep sweep(leftovers, 1s);
    QSignalSpy finished(&sweep, &LeftoverSweep::finished);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, DeadlineMs));

    EXPECT_TRUE(waitUntil([&] { return left.state() == QProcess::NotRunning; }, DeadlineMs));
    EXPECT_EQ(manager.killsOf(leftScope), (QList<int>{SIGTERM, SIGKILL}));
    EXPECT_EQ(otherFolders.state(), QProcess::Running);
    EXPECT_EQ(otherPrograms.state(), QProcess::Running);
    EXPECT_TRUE(manager.killsOf(otherFolderScope).isEmpty());
    EXPECT_TRUE(manager.killsOf(otherProgramScope).isEmpty());
}

// Without a manager on the bus, or with one that refuses the scope, the launch and the stop are
// today's: the tree alone, and no further question to the manager.
TEST_F(UserScopeTest, WithoutAScopeTheTreeAloneStartsAndStopsTheBot)
{
    struct Case
    {
        const char* name;
        bool managerOnBus;
        bool refuses;
        int callsExpected; // the refused start, or nothing at all
    };
    for (const Case& row : {Case{"no manager on the bus", false, false, 0},
                            Case{"the manager refuses", true, true, 1}}) {
        SCOPED_TRACE(row.name);
        FakeUserManager& manager = startManager(row.managerOnBus);
        if (row.refuses)
            manager.refuseStarts();
        BotProcess bot;
        QSignalSpy stopped(&bot, &BotProcess::stopped);
        const LaunchResult launch = bot.launch(stubborn_, folder_, output_);
        ASSERT_TRUE(launch.started) << qPrintable(launch.error);
        EXPECT_TRUE(waitUntil(
            [&] { return procText(launch.pid, "comm") == QStringLiteral("sleep"); }, DeadlineMs));

        bot.stop(200ms);
        ASSERT_TRUE(waitUntil([&] { return stopped.count() == 1; }, DeadlineMs));
        EXPECT_FALSE(isRunning(launch.pid));
        const QList<ManagerCall> calls = manager.calls();
        EXPECT_EQ(calls.size(), row.callsExpected);
        for (const ManagerCall& call : calls)
            EXPECT_EQ(call.method, QStringLiteral("StartTransientUnit"));
        TearDown(); // the next row's manager starts afresh
        onBus_ = false;
        processes_.clear();
    }
}

} // namespace
} // namespace quillon::test

#include "user_scope_test.moc"
