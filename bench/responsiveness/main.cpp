// How the panel's event loop fares while the bot misbehaves: a 10 ms timer records how late it
// fires (worst and 99th percentile) while the bot's /phone hangs, while /send hangs, while a
// reply drips in a byte a second, and while Start is pressed (with no bot, and over a running
// one, and over a session bus frozen with SIGSTOP); then the time from SIGTERM to the end of the real program while its /phone hangs.
// Usage: responsiveness [seconds per scenario] [SIGTERM rounds]
#include "lateness_probe.h"
#include "scripted_loopback_server.h"

#include "core/bot_supervisor.h"
#include "base/message_box.h"
#include "gui/main_window.h"
#include "gui/message_box_dialog.h"
#include "platform/session_bus.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include <csignal>
#include <memory>

using namespace quillon;
using Peer = test::ScriptedLoopbackServer::Peer;

namespace {

void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool runUntil(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        runFor(10);
    }
    return true;
}

void report(const char* name, const bench::LatenessProbe& probe)
{
    std::printf("%-44s worst %7.1f ms   p99 %6.1f ms   (%zu samples)\n", name, probe.worst(),
                probe.percentile(99), probe.samples());
    std::fflush(stdout);
}

// A loopback port nobody listens on now, for the stand-in bot of one scenario.
quint16 freePort()
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(
        io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
}

// A panel (supervisor and its window, boxes shown for real) on a temporary folder.
struct Panel
{
    explicit Panel(const QString& baseUrl)
    {
        SupervisorOptions options;
        options.appFolder = folder.path();
        options.logFolder = logs.path();
        options.botBaseUrl = baseUrl;
        supervisor.emplace(options);
        window.emplace(*supervisor);
        installMessageBoxDialogs(&*window);
    }
    void write(const char* name, const QByteArray& content = {}) const
    {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        file.open(QIODevice::WriteOnly);
        file.write(content);
    }
    // The tick as Start would run it, once a second.
    void tickEverySecond()
    {
        QObject::connect(&ticker, &QTimer::timeout, &*supervisor, &BotSupervisor::tick);
        ticker.start(1000);
    }

    QTemporaryDir folder;
    QTemporaryDir logs;
    std::optional<BotSupervisor> supervisor;
    std::optional<MainWindow> window;
    QTimer ticker;
};

QString baseUrlOf(const test::ScriptedLoopbackServer& server)
{
    return QString::fromStdString(server.url(""));
}

void phoneHangs(int ms)
{
    test::ScriptedLoopbackServer bot([](Peer& peer) { peer.holdUntilStopped(); });
    Panel panel(baseUrlOf(bot));
    panel.write("ws.txt");
    panel.write("start.txt");
    panel.tickEverySecond();
    bench::LatenessProbe probe;
    runFor(ms);
    report("/phone accepted, never answered", probe);
}

void sendHangs(int ms)
{
    test::ScriptedLoopbackServer bot([](Peer& peer) { peer.holdUntilStopped(); });
    Panel panel(baseUrlOf(bot));
    bench::LatenessProbe probe;
    panel.supervisor->sendMessage(QStringLiteral("919800000001"), QStringLiteral("hello"));
    runFor(ms);
    report("/send accepted, never answered", probe);
}

void replyDrips(int ms)
{
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                              "Content-Length: 24\r\n\r\n{\"phone\":\"919800000001\"}";
    test::ScriptedLoopbackServer bot([&reply](Peer& peer) {
        peer.readRequestHead();
        peer.trickle(reply, std::chrono::seconds(1));
    });
    Panel panel(baseUrlOf(bot));
    panel.write("ws.txt");
    panel.write("start.txt");
    panel.tickEverySecond();
    bench::LatenessProbe probe;
    runFor(ms);
    report("/phone reply dripping, a byte a second", probe);
}

void startPressed(int ms)
{
    const quint16 port = freePort();
    qputenv("BOTSIM_PORT", QByteArray::number(port));
    qputenv("BOTSIM_NO_QR", "1");
    Panel panel(QStringLiteral("http://127.0.0.1:%1").arg(port));
    QFile::copy(QStringLiteral(QUILLON_BOTSIM_PATH), panel.folder.filePath(QStringLiteral("Bot")));
    {
        bench::LatenessProbe probe;
        panel.supervisor->start();
        runFor(ms);
        report("Start, no bot running", probe);
    }
    {
        bench::LatenessProbe probe;
        panel.supervisor->start(); // over the running bot: its tree ends first
        runFor(ms);
        report("Start over a running bot and its browser", probe);
    }
    {
        bench::LatenessProbe probe;
        panel.supervisor->stop();
        runFor(ms);
        report("Stop (the bot asked to end, then gone)", probe);
    }
    qunsetenv("BOTSIM_PORT");
    qunsetenv("BOTSIM_NO_QR");
}

// Start and Stop while the session bus the panel connected to is frozen (SIGSTOP): the sweep's
// question for leftover scopes and the scope's own go to a bus that never answers. The bus is
// the program's (SessionBus::shared()) for this scenario only.
void startOverFrozenBus(int ms)
{
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"),
                  QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted() || !runUntil([&] { return daemon.canReadLine(); }, 10000)) {
        std::printf("%-44s skipped: no dbus-daemon\n", "Start over a frozen session bus");
        return;
    }
    const QByteArray address = daemon.readLine().trimmed();
    const bool addressWasSet = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    auto bus = std::make_unique<SessionBus>();
    if (!runUntil([&] { return bus->isSettled(); }, 10000) || !bus->isConnected()) {
        std::printf("%-44s skipped: the bus did not connect\n", "Start over a frozen session bus");
        return;
    }
    const quint16 port = freePort();
    qputenv("BOTSIM_PORT", QByteArray::number(port));
    qputenv("BOTSIM_NO_QR", "1");
    {
        Panel panel(QStringLiteral("http://127.0.0.1:%1").arg(port));
        QFile::copy(QStringLiteral(QUILLON_BOTSIM_PATH),
                    panel.folder.filePath(QStringLiteral("Bot")));
        ::kill(static_cast<pid_t>(daemon.processId()), SIGSTOP);
        {
            bench::LatenessProbe probe;
            panel.supervisor->start();
            runFor(ms);
            report("Start over a frozen session bus", probe);
        }
        {
            bench::LatenessProbe probe;
            panel.supervisor->start(); // its tree ends first, the scope's kill unanswered
            runFor(ms);
            report("Start again over the frozen bus", probe);
        }
        {
            bench::LatenessProbe probe;
            panel.supervisor->stop();
            runFor(ms);
            report("Stop over the frozen bus", probe);
        }
        runUntil([&] { return !panel.supervisor->botRunning(); }, 30000);
    }
    ::kill(static_cast<pid_t>(daemon.processId()), SIGCONT);
    bus.reset();
    daemon.kill();
    daemon.waitForFinished();
    if (addressWasSet)
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("BOTSIM_PORT");
    qunsetenv("BOTSIM_NO_QR");
}

// Whether a process whose executable is `program` still runs.
bool anyRunning(const QString& program)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (numeric && QFile::symLinkTarget(QStringLiteral("/proc/") + entry +
                                            QStringLiteral("/exe")) == program)
            return true;
    }
    return false;
}

// The real program with a bot whose /phone never answers: SIGTERM once the online step waits.
void sigtermDuringHang(int rounds)
{
    std::vector<double> figures;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir folder, home;
        const QString bot = folder.filePath(QStringLiteral("Bot"));
        QFile::copy(QStringLiteral(QUILLON_BOTSIM_PATH), bot);
        QFile settings(folder.filePath(QStringLiteral("conf.ini")));
        settings.open(QIODevice::WriteOnly);
        settings.write("[quillon]\nAutostrat=1\n");
        settings.close();
        QDir(home.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(home.filePath(QStringLiteral("run")), QFileDevice::ReadOwner |
                                  QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("BOTSIM_NO_QR"), QStringLiteral("1"));
        environment.insert(QStringLiteral("BOTSIM_READY_AFTER"), QStringLiteral("0"));
        environment.insert(QStringLiteral("BOTSIM_PHONE_DELAY_MS"), QStringLiteral("600000"));
        QProcess panel;
        panel.setProcessEnvironment(environment);
        panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        panel.start(QStringLiteral(QUILLON_PROGRAM_PATH),
                    {QStringLiteral("--folder"), folder.path()});
        // Ready, and the online step's request for the phone has had time to go out.
        if (!runUntil([&] { return QFile::exists(folder.filePath(QStringLiteral("ws.txt"))); },
                      15000)) {
            std::printf("SIGTERM round %d: the bot never got ready\n", round);
            panel.kill();
            panel.waitForFinished();
            continue;
        }
        runFor(1500);
        QElapsedTimer clock;
        clock.start();
        ::kill(static_cast<pid_t>(panel.processId()), SIGTERM);
        panel.waitForFinished(30000);
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        figures.push_back(ms);
        std::printf("SIGTERM during a hanging /phone, round %d: the program ended after %.1f ms "
                    "(exit code %d); its bot %s\n",
                    round, ms, panel.exitCode(), anyRunning(bot) ? "STILL RUNS" : "is gone");
        std::fflush(stdout);
    }
    if (figures.empty())
        return;
    std::sort(figures.begin(), figures.end());
    std::printf("SIGTERM to exit: median %.1f ms, worst %.1f ms over %zu rounds\n",
                figures[figures.size() / 2], figures.back(), figures.size());
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int ms = (argc > 1 ? std::atoi(argv[1]) : 5) * 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::printf("The event loop's lateness (a 10 ms timer), %d s per scenario:\n", ms / 1000);
    phoneHangs(ms);
    sendHangs(ms);
    replyDrips(ms);
    startOverFrozenBus(ms); // first: its bus is the program's only while no other was made
    startPressed(ms);
    sigtermDuringHang(rounds);
    return 0;
}
