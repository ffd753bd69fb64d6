/*
 * Brings up a `systemd --user` process on a freshly covered /run and talks to it through
 * systemctl, signals and, once, a probe on its bus. The constructor is a chain in which each step
 * relies on the one before: check the mount namespace, join the cgroups, prepare /run, write the
 * bus refusal if asked for, start the process, wait until it answers. The first step that fails
 * puts its reason into one shared string and the rest do not run; running() is just that string
 * being empty.
 */
#include "real_user_manager.h"

#include "manager_cgroups.h"
#include "wait_until.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/mount.h>

namespace quillon::test {
namespace {

// A manager comes up within a second on an idle machine; these only detect one that never does.
constexpr int StartBoundMs = 30000;
constexpr int SystemctlBoundMs = 30000;

const QString ManagerProgram = QStringLiteral("/lib/systemd/systemd");
const QString ManagerService = QStringLiteral("org.freedesktop.systemd1");
const QString ProbeConnection = QStringLiteral("real-user-manager-probe");

// To be called straight after the call that failed, before another one can overwrite errno.
QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString runtimeFolder()
{
    return QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
}

// Cut at the last parenthesis: "42 (a) b) T 1" leaves " T 1" and so "T". Empty when the process is
// gone.
QString processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    // The state follows the name, which may hold blanks and parentheses.
    return QString::fromLatin1(stat.readAll()).section(QLatin1Char(')'), -1).trimmed().left(1);
}

// Makes the folders above the file too; if that fails, the open fails and reports it.
bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

} // namespace

RealUserManager::RealUserManager(const QString& cgroups, const QString& outsideMountNamespace,
                                 const UserManagerOptions& options)
    : options_(options)
{
    // An equal link target means the case still runs where it was started from, and a tmpfs would
    // then hide the machine's own /run. With no outside name there is nothing to compare, which is
    // refused as well.
    if (QFileInfo(QStringLiteral("/proc/self/ns/mnt")).symLinkTarget() == outsideMountNamespace ||
        outsideMountNamespace.isEmpty()) {
        whyNot_ = QStringLiteral("not in a mount namespace of its own: /run is not ours to cover");
        return;
    }
    // Before the manager starts, because a child process begins in the cgroups of its parent.
    if (!ManagerCgroups::join(cgroups, &whyNot_))
        return;
    // The refusal has to be on disk before the manager starts and loads its units. The result of
    // the last step is not needed here: a failure is already in `whyNot_`.
    if (prepareRun() && (!options_.busRefusesScopes || writeBusRefusal()) && start())
        waitUntilOnTheBus();
}

RealUserManager::~RealUserManager()
{
    // Needs no record of whether the manager is frozen: SIGCONT leaves a running process as it is.
    thaw();
    manager_.kill();
    manager_.waitForFinished();
}

QString RealUserManager::whyNotInstalled()
{
    if (!QFileInfo(ManagerProgram).isExecutable())
        return ManagerProgram + QStringLiteral(" is not installed (systemd)");
    if (QStandardPaths::findExecutable(QStringLiteral("systemctl")).isEmpty())
        return QStringLiteral("systemctl is not installed (systemd)");
    return {};
}

// 0 when the process has not started or has ended.
qint64 RealUserManager::pid() const
{
    return manager_.processId();
}

// /run as a booted systemd machine has it, and a runtime folder the manager may make its bus in.
bool RealUserManager::prepareRun()
{
    if (::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
        whyNot_ = QStringLiteral("cannot mount a tmpfs on /run: ") + errnoText();
        return false;
    }
    // The folder whose presence tells systemd's own tools that the machine was booted with
    // systemd. It has to come after the mount, to land on the tmpfs.
    if (!QDir().mkpath(QStringLiteral("/run/systemd/system"))) {
        whyNot_ = QStringLiteral("cannot make /run/systemd/system");
        return false;
    }
    // Looked at only now, with /run covered: a runtime folder below /run, such as /run/user/1000,
    // is hidden by the tmpfs and is turned down here.
    const QString runtime = runtimeFolder();
    if (runtime.isEmpty() || !QFileInfo(runtime).isDir()) {
        whyNot_ = QStringLiteral("no runtime folder (XDG_RUNTIME_DIR)");
        return false;
    }
    if (!home_.isValid()) {
        whyNot_ = QStringLiteral("no temporary home for the manager");
        return false;
    }
    // The panel must find the manager's bus by itself, as on a desktop.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    return true;
}

// The manager's own D-Bus unit, started with a configuration that adds the refusal to the
// standard session bus's.
bool RealUserManager::writeBusRefusal()
{
    const QString configuration = home_.filePath(QStringLiteral("refusing-session.conf"));
    // A mandatory policy is applied after the others, so the included file cannot allow the call
    // again. Only StartTransientUnit is denied; other calls to the manager still pass. In the
    // drop-in, the empty ExecStart= clears the unit's own command first, since a service of this
    // kind may have only one.
    const bool written =
        writeFile(configuration,
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                  "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig>\n"
                  "  <include>/usr/share/dbus-1/session.conf</include>\n"
                  "  <policy context=\"mandatory\">\n"
                  "    <deny send_destination=\"org.freedesktop.systemd1\"\n"
                  "          send_interface=\"org.freedesktop.systemd1.Manager\"\n"
                  "          send_member=\"StartTransientUnit\"/>\n"
                  "  </policy>\n"
                  "</busconfig>\n") &&
        writeFile(home_.filePath(QStringLiteral("config/systemd/user/dbus.service.d/refuse.conf")),
                  "[Service]\nExecStart=\nExecStart=/usr/bin/dbus-daemon --config-file=" +
                      QFile::encodeName(configuration) +
                      " --address=systemd: --nofork --nopidfile --systemd-activation "
                      "--syslog-only\n");
    if (!written)
        whyNot_ = QStringLiteral("cannot write the bus's refusal into ") + home_.path();
    return written;
}

bool RealUserManager::start()
{
    whyNot_ = whyNotInstalled();
    if (!whyNot_.isEmpty())
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home_.path());
    // The folder writeBusRefusal() puts its drop-in below; the two paths must stay the same or the
    // manager never sees it.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
    manager_.setProcessEnvironment(environment);
    manager_.setProcessChannelMode(QProcess::MergedChannels);
    // A file rather than a pipe: nobody has to drain it while a test runs, and it can be read
    // while the manager is still alive.
    manager_.setStandardOutputFile(home_.filePath(QStringLiteral("manager.log")));
    manager_.start(ManagerProgram, {QStringLiteral("--user")});
    // Says only that the program was executed; whether it works is for waitUntilOnTheBus() to find
    // out.
    if (!manager_.waitForStarted(StartBoundMs)) {
        whyNot_ =
            ManagerProgram + QStringLiteral(" --user did not start: ") + manager_.errorString();
        return false;
    }
    return true;
}

bool RealUserManager::waitUntilOnTheBus()
{
    // Returns false so that each check can record its reason and leave in one statement.
    const auto failed = [this](const QString& what) {
        QFile log(home_.filePath(QStringLiteral("manager.log")));
        whyNot_ = what + QStringLiteral("; its log:\n") +
                  (log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString());
        return false;
    };
    // Its start-up transaction done ("degraded" when a unit of the machine's failed), asked
    // through its private socket once it is there.
    const QString privateSocket = runtimeFolder() + QStringLiteral("/systemd/private");
    // A manager that has died ends this wait at once instead of after 30 seconds; the checks that
    // follow then turn it down.
    if (!waitUntil(
            [&] { return manager_.state() != QProcess::Running || QFile::exists(privateSocket); },
            StartBoundMs))
        return failed(QStringLiteral("the user manager never made ") + privateSocket);
    const QString state =
        systemctl({QStringLiteral("is-system-running"), QStringLiteral("--wait")});
    if (state != QLatin1String("running") && state != QLatin1String("degraded"))
        return failed(QStringLiteral("the user manager says it is \"%1\"").arg(state));
    const QString socket = runtimeFolder() + QStringLiteral("/bus");
    bool held = false;
    {
        // The inner scope destroys this object before the connection is closed by name below, as
        // Qt requires.
        QDBusConnection bus =
            QDBusConnection::connectToBus(QStringLiteral("unix:path=") + socket, ProbeConnection);
        held = waitUntil(
            [&] {
                // The order matters: without a connection there may be no interface to ask.
                return manager_.state() == QProcess::Running && bus.isConnected() &&
                       bus.interface()->isServiceRegistered(ManagerService).value();
            },
            StartBoundMs);
    }
    // Frees the name, so that a later manager in the same process gets a new connection and not
    // this one.
    QDBusConnection::disconnectFromBus(ProbeConnection);
    if (!held)
        return failed(QStringLiteral("the user manager never held its name on ") + socket);
    return true;
}

void RealUserManager::freeze()
{
    ::kill(static_cast<pid_t>(pid()), SIGSTOP);
    // kill() may return before the process has stopped, and a test going on at once could still
    // get an answer.
    waitUntil([this] { return processState(pid()) == QLatin1String("T"); }, StartBoundMs);
}

void RealUserManager::thaw()
{
    // Without a process the pid is 0, and kill() would take that as the caller's whole process
    // group.
    if (pid() > 0)
        ::kill(static_cast<pid_t>(pid()), SIGCONT);
}

QString RealUserManager::activeState(const QString& unit) const
{
    return systemctl({QStringLiteral("is-active"), unit});
}

QStringList RealUserManager::unitsMatching(const QString& pattern) const
{
    QStringList units;
    const QStringList rows =
        systemctl({QStringLiteral("list-units"), QStringLiteral("--all"),
                   QStringLiteral("--no-legend"), QStringLiteral("--plain"), pattern})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The unit is the first column; skipping empty sections keeps leading blanks from counting: "
    // a.scope loaded active" gives "a.scope".
    for (const QString& row : rows)
        units << row.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    return units;
}

// systemctl reaches the manager through its private socket in the runtime folder, not the bus.
QString RealUserManager::systemctl(const QStringList& arguments) const
{
    QProcess client;
    // Error messages go to the test's own output, so they never mix with the answer that callers
    // compare.
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(QStringLiteral("systemctl"),
                 QStringList{QStringLiteral("--user"), QStringLiteral("--no-pager")} + arguments);
    // Also the way out when systemctl could not be started at all.
    if (!client.waitForFinished(SystemctlBoundMs)) {
        client.kill();
        client.waitForFinished();
        return QStringLiteral("(systemctl did not answer)");
    }
    // The exit status is left aside on purpose: is-active and is-system-running exit with non-zero
    // for "inactive" or "degraded", which are valid answers here.
    return QString::fromUtf8(client.readAllStandardOutput()).trimmed();
}

} // namespace quillon::test
