// A second launch of the real program against a running panel of the same user (real
// processes, a runtime folder of the test's own): a plain launch raises the panel and ends,
// --show/--start/--stop/--quit/--status drive it, and nothing that arrives on the control
// channel, however malformed, brings it down; a peer that says nothing is let go. Without a
// panel each request ends with code 3.
#include "launch/command_line.h"
#include "launch/control_message.h"

#include "bot_processes.h"
#include "installed_bot.h"
#include "qt_printers.h"
#include "temp_app_folder.h"
#include "wait_until.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <signal.h>

namespace quillon {
namespace {

using test::TempAppFolder;
using test::waitUntil;

struct Finished
{
    int exitCode = -1;
    QString out;
    QString err;
};

// The user's side: a private runtime folder (the lock and the control socket live there), an
// application folder with the stand-in bot, and the panel when one is started.
class SecondLaunch : public ::testing::Test
{
protected:
    SecondLaunch()
    {
        runtime_ = root_.path() + QStringLiteral("/runtime");
        QDir().mkdir(runtime_);
        QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        installBot(folder_);
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
        environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment_.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment_.insert(QStringLiteral("BOTSIM_PAIR_AFTER"), QStringLiteral("1"));
        environment_.insert(QStringLiteral("BOTSIM_QR_ROTATE"), QStringLiteral("0"));
    }

    ~SecondLaunch() override
    {
        if (panel_.state() != QProcess::NotRunning) {
            ::kill(pid_t(panel_.processId()), SIGTERM);
            if (!panel_.waitForFinished(30000))
                panel_.kill();
        }
        for (qint64 pid : botsInFolder())
            test::killIfNamed(pid, test::BotName);
    }

    QString socketPath() const { return runtime_ + QStringLiteral("/quillon-control.socket"); }
    QString lockPath() const { return runtime_ + QStringLiteral("/quillon-control.lock"); }

    // Starts the panel and waits until it answers on its control channel.
    void startPanel()
    {
        panel_.setProcessEnvironment(environment_);
        panel_.setProcessChannelMode(QProcess::MergedChannels);
        panel_.start(QStringLiteral(QUILLON_PROGRAM_PATH),
                     {QStringLiteral("--folder"), folder_.path()});
        ASSERT_TRUE(panel_.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(socketPath()); }))
            << "the panel does not listen: " << panelLog().toStdString();
    }

    // Runs the program once more with `arguments`, to its end.
    Finished run(const QStringList& arguments)
    {
        QProcess program;
        program.setProcessEnvironment(environment_);
        program.start(QStringLiteral(QUILLON_PROGRAM_PATH), arguments);
        Finished finished;
        // The panel answers from its event loop, which runs in its own process.
        if (!program.waitForFinished(30000)) {
            program.kill();
            program.waitForFinished();
            ADD_FAILURE() << "the program did not end: "
                          << arguments.join(QLatin1Char(' ')).toStdString();
            return finished;
        }
        finished.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        finished.out = QString::fromLocal8Bit(program.readAllStandardOutput());
        finished.err = QString::fromLocal8Bit(program.readAllStandardError());
        return finished;
    }

    // The state --status --json reports, or the whole output when it does not answer.
    QString reportedState()
    {
        const Finished status = run({QStringLiteral("--status"), QStringLiteral("--json")});
        const std::optional<PanelStatus> read = parseStatusReply(status.out.toUtf8());
        return read ? read->state : status.out + status.err;
    }

    // What the panel wrote so far (its log goes to standard error).
    QString panelLog()
    {
        log_ += QString::fromLocal8Bit(panel_.readAll());
        return log_;
    }

    QList<qint64> botsInFolder() const
    {
        QList<qint64> found;
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString& pid : pids) {
            if (test::procText(pid.toLongLong(), "comm") == test::BotName &&
                QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget() ==
                    folder_.path())
                found << pid.toLongLong();
        }
        return found;
    }

    QTemporaryDir root_;
    QString runtime_;
    TempAppFolder folder_;
    QProcessEnvironment environment_;
    QProcess panel_;
    QString log_;
};

TEST_F(SecondLaunch, EachRequestWithoutAPanelEndsWithCode3AndTakesNoLock)
{
    const QList<QStringList> requests = {
        {QStringLiteral("--show")},   {QStringLiteral("--start")},
        {QStringLiteral("--stop")},   {QStringLiteral("--quit")},
        {QStringLiteral("--status")}, {QStringLiteral("--status"), QStringLiteral("--json")},
    };
    for (const QStringList& request : requests) {
        SCOPED_TRACE(request.join(QLatin1Char(' ')).toStdString());
        const Finished finished = run(request);
        EXPECT_EQ(finished.exitCode, 3);
        EXPECT_EQ(finished.err, QStringLiteral("quillon-control: no panel is running\n"));
        EXPECT_EQ(finished.out, QString());
        EXPECT_TRUE(QDir(runtime_).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            << "a request left a lock or a socket behind";
        EXPECT_TRUE(botsInFolder().isEmpty());
    }
}

TEST_F(SecondLaunch, ThePanelIsDrivenFromTheCommandLineToItsEnd)
{
    startPanel();
    Finished status = run({QStringLiteral("--status")});
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(
                                       "^state: stopped\nphone: \nsent: 0\n"
                                       "since: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\(\\d+ s ago\\)\n$"))
                    .match(status.out)
                    .hasMatch())
        << status.out.toStdString();

    const QDateTime startedAt = QDateTime::currentDateTime();
    const Finished start = run({QStringLiteral("--start")});
    EXPECT_EQ(start.exitCode, 0);
    EXPECT_EQ(start.out + start.err, QString());
    EXPECT_FALSE(botsInFolder().isEmpty()) << "--start ended before the bot was started";
    // The stand-in bot shows a code, then pairs on its own a second later.
    ASSERT_TRUE(waitUntil([&] { return reportedState() == QLatin1String("ready"); }, 40000))
        << reportedState().toStdString();
    const QDateTime readyBy = QDateTime::currentDateTime();
    status = run({QStringLiteral("--status"), QStringLiteral("--json")});
    EXPECT_EQ(status.exitCode, 0);
    const QJsonObject answer = QJsonDocument::fromJson(status.out.toUtf8()).object();
    EXPECT_EQ(answer.value(QLatin1String("phone")).toString(), QStringLiteral("919800000001"));
    EXPECT_EQ(answer.value(QLatin1String("sent")).toInt(-1), 0);
    EXPECT_EQ(answer.value(QLatin1String("state")).toString(), QStringLiteral("ready"));
    EXPECT_TRUE(answer.value(QLatin1String("next_restart")).isNull()) << "no restart waits";
    // Since the bot became ready: after it was started, and no later than it was seen ready.
    const QDateTime since =
        QDateTime::fromString(answer.value(QLatin1String("since")).toString(), Qt::ISODate);
    ASSERT_TRUE(since.isValid()) << status.out.toStdString();
    EXPECT_GE(since, startedAt.addSecs(-1)) << "the answer gives whole seconds";
    EXPECT_LE(since, readyBy);

    const Finished stop = run({QStringLiteral("--stop")});
    EXPECT_EQ(stop.exitCode, 0);
    EXPECT_EQ(reportedState(), QStringLiteral("stopped"));
    EXPECT_TRUE(waitUntil([&] { return botsInFolder().isEmpty(); })) << "--stop left the bot";

    const Finished quit = run({QStringLiteral("--quit")});
    EXPECT_EQ(quit.exitCode, 0);
    EXPECT_EQ(quit.out + quit.err, QString());
    // Done means gone: the panel has ended by the time --quit does.
    ASSERT_TRUE(panel_.waitForFinished(30000)) << "the panel still runs after --quit";
    EXPECT_EQ(panel_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(panel_.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(lockPath())) << "the panel left its lock behind";
    EXPECT_EQ(run({QStringLiteral("--status")}).exitCode, 3);
    // Each request that changes something is in the log; --status, which a script may ask every
    // few seconds all day, is not.
    const QString log = panelLog();
    for (const char* asked : {"start", "stop", "quit"})
        EXPECT_TRUE(
            log.contains(QStringLiteral("a second launch asks: \"%1\"").arg(QLatin1String(asked))))
            << asked;
    EXPECT_FALSE(log.contains(QLatin1String("a second launch asks: \"status\"")))
        << log.toStdString();
}

TEST_F(SecondLaunch, APlainSecondLaunchAsksThePanelToShowItselfAndEnds)
{
    startPanel();
    for (const QStringList& launch : {QStringList(), QStringList{QStringLiteral("--show")}}) {
        SCOPED_TRACE(launch.join(QLatin1Char(' ')).toStdString());
        const qsizetype before = panelLog().count(QLatin1String("a second launch asks: \"show\""));
        const Finished second = run(launch);
        EXPECT_EQ(second.exitCode, 0);
        EXPECT_EQ(second.out, QString());
        EXPECT_TRUE(waitUntil([&] {
            return panelLog().count(QLatin1String("a second launch asks: \"show\"")) == before + 1;
        })) << panelLog().toStdString();
        EXPECT_EQ(panel_.state(), QProcess::Running) << "the first panel ended";
    }
    EXPECT_EQ(reportedState(), QStringLiteral("stopped"));
}

// The bot's phone reply is the bot's to shape: one of thousands of bytes still gives a status,
// with the phone alone in it.
TEST_F(SecondLaunch, ALongPhoneReplyStillGivesAStatusWithThePhone)
{
    environment_.insert(QStringLiteral("BOTSIM_PHONE_BODY"),
                        QStringLiteral("{\"phone\":\"919800000001\",\"pad\":\"") +
                            QString(5000, QLatin1Char('p')) + QStringLiteral("\"}"));
    startPanel();
    ASSERT_EQ(run({QStringLiteral("--start")}).exitCode, 0);
    ASSERT_TRUE(waitUntil([&] { return reportedState() == QLatin1String("ready"); }, 40000))
        << reportedState().toStdString();
    const Finished status = run({QStringLiteral("--status"), QStringLiteral("--json")});
    EXPECT_EQ(status.exitCode, 0) << status.err.toStdString();
    const std::optional<PanelStatus> read = parseStatusReply(status.out.toUtf8());
    ASSERT_TRUE(read.has_value()) << status.out.toStdString();
    EXPECT_EQ(read->phone, QStringLiteral("919800000001"));
}

// A frozen panel (SIGSTOP) holds the lock and its connections are taken, but nothing answers:
// every kind of launch says so, names it and fails, instead of waiting or ending as if done.
TEST_F(SecondLaunch, AFrozenPanelIsToldAsNotAnsweringByEveryKindOfLaunch)
{
    startPanel();
    const pid_t pid = pid_t(panel_.processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const std::unique_ptr<void, std::function<void(void*)>> thaw(
        this, [pid](void*) { ::kill(pid, SIGCONT); });
    const QString expected =
        QStringLiteral("quillon-control: the running panel (pid %1) does not answer").arg(pid);
    const QStringList launches[] = {{QStringLiteral("--status")},
                                    {QStringLiteral("--show")},
                                    {QStringLiteral("--folder"), folder_.path()}};
    for (const QStringList& arguments : launches) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QElapsedTimer clock;
        clock.start();
        const Finished launch = run(arguments);
        // How long it took is a figure for the log, not a verdict: 4.5 s where nothing else runs.
        RecordProperty(arguments.first().toStdString() + "_ms", int(clock.elapsed()));
        EXPECT_EQ(launch.exitCode, PanelDidNotAnswer);
        EXPECT_TRUE(launch.err.contains(expected)) << launch.err.toStdString();
    }
}

TEST_F(SecondLaunch, HandsTheDesktopsActivationTokenToThePanel)
{
    startPanel();
    // As a Wayland launcher starts it (an X11 one sets DESKTOP_STARTUP_ID instead).
    for (const QStringList& launch : {QStringList(), QStringList{QStringLiteral("--show")}}) {
        SCOPED_TRACE(launch.join(QLatin1Char(' ')).toStdString());
        const qsizetype before = panelLog().count(QLatin1String("with an activation token"));
        QProcessEnvironment withToken = environment_;
        withToken.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("t0k3n-of-sway"));
        std::swap(environment_, withToken);
        const Finished second = run(launch);
        std::swap(environment_, withToken);
        EXPECT_EQ(second.exitCode, 0);
        EXPECT_TRUE(waitUntil([&] {
            return panelLog().count(QLatin1String("with an activation token")) == before + 1;
        })) << panelLog().toStdString();
    }
    // A request of another kind never carries one.
    EXPECT_EQ(run({QStringLiteral("--status")}).exitCode, 0);
    EXPECT_EQ(panelLog().count(QLatin1String("with an activation token")), 2);
}

// The program's own ends, from outside the window: --quit and SIGTERM end the panel and the bot
// it runs (the window's closes, which do not, are in main_window_test).
struct ProgramEnd
{
    const char* name;
    enum class Way { QuitRequest, TerminationSignal } way;
};

void PrintTo(const ProgramEnd& c, std::ostream* out)
{
    *out << c.name;
}

class SecondLaunchEnd : public SecondLaunch, public ::testing::WithParamInterface<ProgramEnd>
{
};

TEST_P(SecondLaunchEnd, EndsThePanelAndItsBot)
{
    startPanel();
    ASSERT_EQ(run({QStringLiteral("--start")}).exitCode, 0);
    // The panel's child: the stand-in bot's browser child carries the bot's name for a moment.
    ASSERT_EQ(test::childrenNamed(panel_.processId(), test::BotName).size(), 1)
        << "--start ended before the bot was started: " << panelLog().toStdString();

    switch (GetParam().way) {
    case ProgramEnd::Way::QuitRequest:
        EXPECT_EQ(run({QStringLiteral("--quit")}).exitCode, 0);
        break;
    case ProgramEnd::Way::TerminationSignal:
        ::kill(pid_t(panel_.processId()), SIGTERM);
        break;
    }

    ASSERT_TRUE(panel_.waitForFinished(30000)) << "the panel still runs";
    EXPECT_EQ(panel_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(panel_.exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return botsInFolder().isEmpty(); })) << "the bot outlived it";
}

INSTANTIATE_TEST_SUITE_P(
    EachWay, SecondLaunchEnd,
    ::testing::Values(ProgramEnd{"quit_request", ProgramEnd::Way::QuitRequest},
                      ProgramEnd{"sigterm", ProgramEnd::Way::TerminationSignal}),
    [](const ::testing::TestParamInfo<ProgramEnd>& row) { return std::string(row.param.name); });

struct Garbage
{
    const char* name;
    QByteArray bytes;
    const char* logged; // the reason in the panel's log line; empty: nothing is logged
};

void PrintTo(const Garbage& c, std::ostream* out)
{
    *out << c.name;
}

class SecondLaunchGarbage : public SecondLaunch, public ::testing::WithParamInterface<Garbage>
{
};

TEST_P(SecondLaunchGarbage, IsIgnoredWithALogLineAndThePanelAnswersOn)
{
    const Garbage& garbage = GetParam();
    startPanel();
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    ASSERT_TRUE(socket.waitForConnected(20000));
    socket.write(garbage.bytes);
    socket.flush();
    if (*garbage.logged) {
        // Refused: the panel closes the connection without a word.
        ASSERT_TRUE(waitUntil([&] {
            return socket.state() == QLocalSocket::UnconnectedState ||
                   socket.waitForDisconnected(50);
        }));
        EXPECT_EQ(socket.readAll(), QByteArray());
        EXPECT_TRUE(waitUntil([&] {
            return panelLog().contains(QLatin1String("ignored a request on the control channel: ") +
                                       QLatin1String(garbage.logged));
        })) << panelLog().toStdString();
    } else {
        socket.disconnectFromServer();
    }
    EXPECT_EQ(reportedState(), QStringLiteral("stopped")) << "the panel no longer answers";
    EXPECT_EQ(panel_.state(), QProcess::Running);
}

TEST_F(SecondLaunch, APeerThatConnectsAndSaysNothingIsLetGoAndThePanelAnswersOn)
{
    startPanel();
    // Such peers, as many as the panel serves at once: each holds one place until let go.
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    for (int i = 0; i < 8; ++i) {
        silent.push_back(std::make_unique<QLocalSocket>());
        silent.back()->connectToServer(socketPath());
        ASSERT_TRUE(silent.back()->waitForConnected(20000));
    }
    for (const auto& socket : silent) {
        EXPECT_TRUE(waitUntil([&] {
            return socket->state() == QLocalSocket::UnconnectedState ||
                   socket->waitForDisconnected(50);
        })) << "a peer that never asks was kept";
        EXPECT_EQ(socket->readAll(), QByteArray());
    }
    EXPECT_EQ(reportedState(), QStringLiteral("stopped")) << "the panel no longer answers";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SecondLaunchGarbage,
    ::testing::Values(
        Garbage{"unknown_command", "restart\n", "\"the unknown command \\\"restart\\\"\""},
        Garbage{"two_words", "show me\n", "\"a request that is not one word\""},
        Garbage{"binary", QByteArray("\x00\xff\x01\n", 4), "\"a request that is not one word\""},
        Garbage{"oversized", QByteArray(100000, 'a'), "\"a request of more than 256 bytes\""},
        Garbage{"two_requests_at_once", "status\nquit\n", "\"bytes after the request's newline\""},
        Garbage{"half_a_request_then_gone", "sta", ""}, Garbage{"nothing_then_gone", "", ""}),
    [](const ::testing::TestParamInfo<Garbage>& row) { return std::string(row.param.name); });

} // namespace
} // namespace quillon
