// The panel's session bus against the buses a desktop may have: a real dbus-daemon, nothing at
// the address, a socket that takes connections and never answers (a wedged daemon), a daemon
// stopped with SIGSTOP while the panel uses it, and a bus that answers only later. The bus is
// asked off the GUI thread within its bound, the silence is logged once, a bus that comes back
// is used, and the bot's launch goes on without a scope when the bus does not answer.
#include "platform/bot_process.h"
#include "platform/bus_probe_linux.h"
#include "platform/session_bus.h"

#include "bot_processes.h"
#include "qt_printers.h"
#include "script_file.h"
#include "wait_until.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>

namespace quillon::test {
namespace {

using namespace std::chrono_literals;

// Hang detectors: nothing here comes near them on a loaded machine.
constexpr int DeadlineMs = 30000;
// A retry comes every 5 s after the silence: two of them, and more, fit in this.
constexpr int ComesBackDeadlineMs = 60000;

// A socket that takes every connection (the kernel does, into its backlog) and never says a
// word: what a wedged dbus-daemon looks like to a client.
class SilentBus final
{
public:
    explicit SilentBus(const QByteArray& path, bool abstract = false)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + (abstract ? 1 : 0), path.constData(),
                    static_cast<size_t>(path.size()));
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                                   (abstract ? 1 : 0) + path.size());
        listening_ = fd_ >= 0 &&
                     ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                     ::listen(fd_, 64) == 0;
    }
    ~SilentBus()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;
    bool listening() const { return listening_; }

private:
    int fd_ = -1;
    bool listening_ = false;
};

// A dbus-daemon of the test's own, at `address` or one it picks.
class DaemonBus final
{
public:
    explicit DaemonBus(const QString& address = {})
    {
        QStringList arguments{QStringLiteral("--session"), QStringLiteral("--nofork"),
                              QStringLiteral("--print-address=1")};
        if (!address.isEmpty())
            arguments << QStringLiteral("--address=") + address;
        daemon_.start(QStringLiteral("dbus-daemon"), arguments);
        if (daemon_.waitForStarted() &&
            waitUntil([&] { return daemon_.canReadLine(); }, DeadlineMs))
            address_ = QString::fromUtf8(daemon_.readLine().trimmed());
    }
    ~DaemonBus()
    {
        resume();
        daemon_.kill();
        daemon_.waitForFinished();
    }
    QString address() const { return address_; }
    void freeze() { ::kill(static_cast<pid_t>(daemon_.processId()), SIGSTOP); }
    void resume() { ::kill(static_cast<pid_t>(daemon_.processId()), SIGCONT); }

private:
    QProcess daemon_;
    QString address_;
};

// Counts the lines the bus's category logs at warning level, the silence's.
class SilenceLines final
{
public:
    SilenceLines() { previous_ = qInstallMessageHandler(&SilenceLines::handle); }
    ~SilenceLines() { qInstallMessageHandler(previous_); }
    static int count() { return count_; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtWarningMsg && context.category &&
            QLatin1String(context.category) == QLatin1String("quillon.bus") &&
            text.contains(QLatin1String("does not answer")))
            ++count_;
    }
    static inline int count_ = 0;
    static inline QtMessageHandler previous_ = nullptr;
};

// The program's bus, on the address in the environment: connected again when it was lost.
bool sharedBusConnected()
{
    SessionBus& bus = SessionBus::shared();
    bool settled = false;
    bus.whenSettled(&bus, [&] { settled = true; });
    return waitUntil([&] { return settled; }, DeadlineMs) && bus.isConnected();
}

TEST(AskBus, TellsABusThatAnswersFromNoneAndFromOneThatIsSilent)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray silentPath = QFile::encodeName(folder.filePath(QStringLiteral("silent")));
    SilentBus silent(silentPath);
    ASSERT_TRUE(silent.listening());
    const QByteArray abstractName = "quillon-silent-bus-" + QByteArray::number(::getpid());
    SilentBus silentAbstract(abstractName, true);
    ASSERT_TRUE(silentAbstract.listening());
    DaemonBus daemon;
    ASSERT_FALSE(daemon.address().isEmpty()) << "no dbus-daemon";

    struct Case
    {
        const char* name;
        QString address;
        BusAnswer expected;
    };
    const Case cases[] = {
        {"a dbus-daemon", daemon.address(), BusAnswer::Answers},
        {"a socket that never answers", QStringLiteral("unix:path=") + silentPath,
         BusAnswer::Silent},
        {"an abstract socket that never answers",
         QStringLiteral("unix:abstract=") + QString::fromLatin1(abstractName), BusAnswer::Silent},
        {"nothing at the path",
         QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("none")),
         BusAnswer::Absent},
        {"the silent one, named after a guid and escaped",
         QStringLiteral("unix:path=") +
             QString::fromLatin1(QByteArray(silentPath).replace('/', "%2f")) +
             QStringLiteral(",guid=0123"),
         BusAnswer::Silent},
        {"a list whose first socket answers", daemon.address() + QStringLiteral(";unix:path=/x"),
         BusAnswer::Answers},
        {"a kind not dialled here is left to Qt", QStringLiteral("tcp:host=127.0.0.1,port=1"),
         BusAnswer::Answers},
        {"no address", QString(), BusAnswer::Absent},
        {"not an address", QStringLiteral("nonsense"), BusAnswer::Absent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(askBus(c.address, 300ms), c.expected);
    }
}

TEST(SessionBusOwner, ConnectsToABusThatAnswersAndSettlesAtOnceWithoutOne)
{
    DaemonBus daemon;
    ASSERT_FALSE(daemon.address().isEmpty()) << "no dbus-daemon";
    SessionBus bus(daemon.address());
    QSignalSpy settled(&bus, &SessionBus::settled);
    ASSERT_TRUE(waitUntil([&] { return bus.isSettled(); }, DeadlineMs));
    EXPECT_TRUE(bus.isConnected());
    EXPECT_TRUE(bus.connection().isConnected());
    EXPECT_EQ(settled.count(), 1);
    bool called = false;
    bus.whenSettled(&bus, [&] { called = true; });
    EXPECT_TRUE(called) << "a connected bus keeps nobody waiting";

    QTemporaryDir folder;
    SessionBus none(QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("no bus")));
    ASSERT_TRUE(waitUntil([&] { return none.isSettled(); }, DeadlineMs));
    EXPECT_FALSE(none.isConnected());

    // No address, and no bus in the runtime folder: nothing to ask, known at once.
    const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path()));
    SessionBus nowhere;
    EXPECT_TRUE(nowhere.isSettled());
    EXPECT_FALSE(nowhere.isConnected());
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress);
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

TEST(SessionBusOwner, ASilentBusSettlesAtTheBoundIsSaidOnceAndIsUsedOnceItAnswers)
{
    SilenceLines lines;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("bus"));
    auto silent = std::make_unique<SilentBus>(QFile::encodeName(path));
    ASSERT_TRUE(silent->listening());
    const QString address = QStringLiteral("unix:path=") + path;

    SessionBus bus(address, 500ms);
    QSignalSpy connected(&bus, &SessionBus::connectedChanged);
    int waited = 0;
    bus.whenSettled(&bus, [&] { ++waited; });
    EXPECT_FALSE(bus.isSettled()) << "a bus is never waited for in the constructor";
    ASSERT_TRUE(waitUntil([&] { return bus.isSettled(); }, DeadlineMs));
    EXPECT_FALSE(bus.isConnected());
    EXPECT_EQ(waited, 1) << "those waiting are told at the bound";
    EXPECT_EQ(SilenceLines::count(), 1);
    bool calledAtOnce = false;
    bus.whenSettled(&bus, [&] { calledAtOnce = true; });
    EXPECT_TRUE(calledAtOnce) << "a bus found silent holds nobody up a second time";

    // The wedged daemon is replaced by one that answers, at the same address.
    silent.reset();
    QFile::remove(path);
    DaemonBus daemon(address);
    ASSERT_EQ(daemon.address().section(QLatin1Char(','), 0, 0), address) << "no dbus-daemon";
    ASSERT_TRUE(waitUntil([&] { return connected.count() == 1; }, ComesBackDeadlineMs));
    EXPECT_TRUE(connected.at(0).at(0).toBool());
    EXPECT_TRUE(bus.isConnected());
    EXPECT_EQ(SilenceLines::count(), 1) << "the silence is said once, whatever the retries";
}

// The objects a user hooks on the connection it was handed (the tray's and the notices'
// watchers, a bus signal's receiver) may go after the bus object: the connection stays open and
// registered under its name until the program ends, so Qt D-Bus never deletes it (on its own
// thread) while one of them is still going.
TEST(SessionBusOwner, AConnectionHandedOutStaysOpenForWhatIsHookedOnIt)
{
    DaemonBus daemon;
    ASSERT_FALSE(daemon.address().isEmpty()) << "no dbus-daemon";
    auto bus = std::make_unique<SessionBus>(daemon.address());
    ASSERT_TRUE(waitUntil([&] { return bus->isConnected(); }, DeadlineMs));
    const QString name = bus->connection().name();
    QDBusServiceWatcher watcher(QStringLiteral("org.example.Later"), bus->connection(),
                                QDBusServiceWatcher::WatchForRegistration);
    QSignalSpy registered(&watcher, &QDBusServiceWatcher::serviceRegistered);

    bus.reset();
    EXPECT_TRUE(QDBusConnection(name).isConnected());
    QDBusConnection other = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("other"));
    ASSERT_TRUE(other.registerService(QStringLiteral("org.example.Later")));
    EXPECT_TRUE(waitUntil([&] { return registered.count() == 1; }, DeadlineMs))
        << "the watcher no longer hears the bus";
    other.unregisterService(QStringLiteral("org.example.Later"));
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
}

// The bot held before its exec while the user manager is asked: over a frozen bus it is let go
// once the call's bound has passed, and the launch returned long before.
TEST(SessionBusOwner, ALaunchOverAFrozenBusReturnsAtOnceAndTheBotRunsWithoutAScope)
{
    DaemonBus daemon;
    ASSERT_FALSE(daemon.address().isEmpty()) << "no dbus-daemon";
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", daemon.address().toUtf8());
    ASSERT_TRUE(sharedBusConnected());

    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("app"));
    QDir().mkpath(folder);
    const QString program = writeScript(folder + QStringLiteral("/Bot"), "exec sleep 300\n");
    daemon.freeze();
    BotProcess bot;
    const LaunchResult launch =
        bot.launch(program, folder, root.filePath(QStringLiteral("output.txt")));
    ASSERT_TRUE(launch.started) << qPrintable(launch.error);
    // Still held: the manager's answer is what lets it go, and the launch did not wait for it.
    EXPECT_NE(procText(launch.pid, "comm"), QStringLiteral("sleep"));
    EXPECT_TRUE(waitUntil([&] { return procText(launch.pid, "comm") == QStringLiteral("sleep"); },
                          DeadlineMs))
        << "the bot never ran its program";
    bot.kill();
    EXPECT_TRUE(waitUntil([&] { return !isRunning(launch.pid); }, DeadlineMs));
    daemon.resume();
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

// Leftovers are looked for over the bus without waiting: the sweep before a launch ends within
// its limit however long a frozen manager takes.
TEST(SessionBusOwner, TheSweepBeforeALaunchEndsWithinItsLimitOverAFrozenBus)
{
    DaemonBus daemon;
    ASSERT_FALSE(daemon.address().isEmpty()) << "no dbus-daemon";
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", daemon.address().toUtf8());
    ASSERT_TRUE(sharedBusConnected());
    QTemporaryDir root;
    daemon.freeze();

    const Leftovers found =
        findLeftovers(root.filePath(QStringLiteral("Bot")), QStringLiteral("chromium"), root.path());
    EXPECT_TRUE(found.processes.isEmpty());
    LeftoverSweep sweep(found, 300ms);
    QSignalSpy finished(&sweep, &LeftoverSweep::finished);
    EXPECT_TRUE(waitUntil([&] { return finished.count() == 1; }, DeadlineMs));
    daemon.resume();
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

} // namespace
} // namespace quillon::test
