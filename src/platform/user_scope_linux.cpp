#include "platform/user_scope_linux.h"

#include "base/log_categories.h"
#include "platform/systemd_manager_linux.h"
#include "platform/tree_marker.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <csignal>

namespace quillon {
namespace {

// A manager answers within milliseconds; one that does not is not waited for long.
constexpr int StartTimeoutMs = 2000;
constexpr int ListTimeoutMs = 1000;
constexpr int KillOnCloseTimeoutMs = 500;
// The manager moves the process into the new cgroup on its next turn after it answers.
constexpr auto CgroupWait = std::chrono::milliseconds(250);
constexpr unsigned long CgroupLookMs = 5;
constexpr auto SweepPollInterval = std::chrono::milliseconds(100);

const QString ConnectionName = QStringLiteral("quillon-user-manager");

// The scopes of this panel's own launches that still run: never a leftover, even while a new
// Start looks for leftovers before the old launch has ended.
QSet<QString>& scopesInUse()
{
    static QSet<QString> names;
    return names;
}

void logNoScope(const QString& why)
{
    qCInfo(lcProcess).noquote()
        << QStringLiteral("the bot runs without a scope of the systemd user manager (%1): the "
                          "panel tracks its tree alone")
               .arg(why);
}

// The session bus: the variable's address, or the usual socket in the user's runtime folder.
// Never libdbus's own default, which may "autolaunch" a bus of its own and is read only once
// per process.
QString sessionBusAddress()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return QString::fromLocal8Bit(address);
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    const QString socket = runtime + QStringLiteral("/bus");
    if (!runtime.isEmpty() && QFileInfo::exists(socket))
        return QStringLiteral("unix:path=") + socket;
    return {};
}

// The panel's own connection to the session bus, made again when it was lost; not connected
// when there is no bus.
QDBusConnection sessionBus()
{
    if (!QCoreApplication::instance()) // past the end of the program: Qt D-Bus is gone
        return QDBusConnection(QString());
    systemd::registerTypes();
    QDBusConnection bus(ConnectionName);
    if (bus.isConnected())
        return bus;
    QDBusConnection::disconnectFromBus(ConnectionName);
    const QString address = sessionBusAddress();
    if (address.isEmpty())
        return bus;
    return QDBusConnection::connectToBus(address, ConnectionName);
}

QDBusMessage managerCall(const QString& method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(systemd::Service), QLatin1String(systemd::ObjectPath),
        QLatin1String(systemd::ManagerInterface), method);
    call.setAutoStartService(false); // no manager is ever started for the panel's sake
    return call;
}

QDBusMessage killCall(const QString& unit, int signal)
{
    QDBusMessage call = managerCall(QStringLiteral("KillUnit"));
    call << unit << QStringLiteral("all") << signal;
    return call;
}

QDBusMessage listCall(const QStringList& patterns)
{
    QDBusMessage call = managerCall(QStringLiteral("ListUnitsByPatterns"));
    call << QStringList() << patterns;
    return call;
}

// Sent without waiting; a failure is logged when its answer comes. A scope that has already
// ended (collected once its last process went) is no failure.
void send(const QDBusMessage& call)
{
    QDBusConnection bus = sessionBus();
    if (!bus.isConnected())
        return;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [](QDBusPendingCallWatcher* answered) {
                         const QDBusError error = answered->error();
                         if (error.isValid() &&
                             error.name() != QLatin1String(systemd::NoSuchUnitError))
                             qCWarning(lcProcess).noquote() << "the systemd user manager refused"
                                                            << error.name() << error.message();
                         answered->deleteLater();
                     });
}

// The names of a unit listing's rows; none when the call failed.
QStringList unitNames(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const auto rows = qdbus_cast<systemd::UnitStatuses>(reply.arguments().constFirst());
    QStringList names;
    for (const systemd::UnitStatus& row : rows)
        names << row.name;
    return names;
}

QString scopePrefix(const QString& appFolder)
{
    return QStringLiteral("quillon-bot-") + QString::fromLatin1(treeMarkerFolderTag(appFolder)) +
           QLatin1Char('-');
}

const QString ScopeSuffix = QStringLiteral(".scope");

// Whether the name is exactly a launch's scope for that prefix: the manager matches a glob,
// and "*" would let more through than a pid.
bool isLaunchScope(const QString& name, const QString& prefix)
{
    if (!name.startsWith(prefix) || !name.endsWith(ScopeSuffix))
        return false;
    bool isNumber = false;
    name.mid(prefix.size(), name.size() - prefix.size() - ScopeSuffix.size()).toLongLong(&isNumber);
    return isNumber;
}

// Whether the process's cgroup is the unit's (the last line of /proc/<pid>/cgroup names it on
// both the unified and the hybrid layout).
bool cgroupIs(qint64 pid, const QString& unit)
{
    QFile file(QStringLiteral("/proc/%1/cgroup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wanted = '/' + unit.toLatin1();
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.endsWith(wanted))
            return true;
    }
    return false;
}

} // namespace

QString userScopeName(const QString& appFolder, qint64 pid)
{
    return scopePrefix(appFolder) + QString::number(pid) + ScopeSuffix;
}

bool UserScope::enter(qint64 pid, const QString& appFolder)
{
    forget();
    QDBusConnection bus = sessionBus();
    if (!bus.isConnected()) {
        logNoScope(QStringLiteral("no session bus"));
        return false;
    }
    const QString name = userScopeName(appFolder, pid);
    const systemd::UnitProperties properties{
        {QStringLiteral("PIDs"),
         QDBusVariant(QVariant::fromValue(QList<uint>{static_cast<uint>(pid)}))},
        {QStringLiteral("Description"),
         QDBusVariant(QStringLiteral("Quillon Control's bot in %1").arg(appFolder))},
        // Gone from the manager's list once its processes have ended, failed or not.
        {QStringLiteral("CollectMode"), QDBusVariant(QStringLiteral("inactive-or-failed"))},
        // The panel kills after its own grace, and only when it means to.
        {QStringLiteral("SendSIGKILL"), QDBusVariant(false)},
    };
    QDBusMessage call = managerCall(QStringLiteral("StartTransientUnit"));
    call << name << QStringLiteral("fail") << QVariant::fromValue(properties)
         << QVariant::fromValue(systemd::AuxiliaryUnits{});
    const QDBusMessage reply = bus.call(call, QDBus::Block, StartTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        logNoScope(reply.errorName() + QLatin1Char(' ') + reply.errorMessage());
        return false;
    }
    const QDeadlineTimer deadline(CgroupWait);
    while (!cgroupIs(pid, name) && !deadline.hasExpired())
        QThread::msleep(CgroupLookMs);
    name_ = name;
    scopesInUse().insert(name);
    qCInfo(lcProcess).noquote() << "the bot runs in the scope" << name
                                << "of the systemd user manager";
    return true;
}

QString UserScope::name() const
{
    return name_;
}

void UserScope::signal(int signal)
{
    if (!name_.isEmpty())
        send(killCall(name_, signal));
}

void UserScope::killNow()
{
    if (name_.isEmpty())
        return;
    QDBusConnection bus = sessionBus();
    if (bus.isConnected())
        bus.call(killCall(name_, SIGKILL), QDBus::Block, KillOnCloseTimeoutMs);
}

void UserScope::forget()
{
    scopesInUse().remove(name_);
    name_.clear();
}

QStringList leftoverUserScopes(const QString& appFolder)
{
    QDBusConnection bus = sessionBus();
    if (!bus.isConnected())
        return {};
    const QString prefix = scopePrefix(appFolder);
    const QDBusMessage reply =
        bus.call(listCall({prefix + QLatin1Char('*') + ScopeSuffix}), QDBus::Block, ListTimeoutMs);
    QStringList found = unitNames(reply);
    found.removeIf([&](const QString& name) {
        return !isLaunchScope(name, prefix) || scopesInUse().contains(name);
    });
    if (!found.isEmpty())
        qCInfo(lcProcess).noquote() << "scopes of an earlier panel to end:" << found.join(u' ');
    return found;
}

struct UserScopeSweep::State
{
    QStringList remaining;
    QTimer poll;
    bool asking = false;
};

UserScopeSweep::UserScopeSweep(QStringList scopes, std::chrono::milliseconds grace, QObject* parent)
    : QObject(parent), state_(std::make_unique<State>())
{
    state_->remaining = std::move(scopes);
    if (state_->remaining.isEmpty())
        return;
    for (const QString& scope : std::as_const(state_->remaining))
        send(killCall(scope, SIGTERM));
    QTimer::singleShot(grace, this, [this] {
        for (const QString& scope : std::as_const(state_->remaining))
            send(killCall(scope, SIGKILL));
    });
    // Which of them the manager still holds, asked now and then, one question at a time.
    state_->poll.setInterval(SweepPollInterval);
    connect(&state_->poll, &QTimer::timeout, this, [this] {
        QDBusConnection bus = sessionBus();
        if (state_->asking || !bus.isConnected())
            return;
        state_->asking = true;
        auto* watcher =
            new QDBusPendingCallWatcher(bus.asyncCall(listCall(state_->remaining)), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* answered) {
                    state_->asking = false;
                    answered->deleteLater();
                    if (answered->isError())
                        return;
                    const QStringList held = unitNames(answered->reply());
                    state_->remaining.removeIf(
                        [&](const QString& scope) { return !held.contains(scope); });
                    if (state_->remaining.isEmpty())
                        state_->poll.stop();
                });
    });
    state_->poll.start();
}

UserScopeSweep::~UserScopeSweep() = default;

bool UserScopeSweep::done() const
{
    return state_->remaining.isEmpty();
}

} // namespace quillon
