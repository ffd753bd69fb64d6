#include "platform/user_scope_linux.h"

#include "base/log_categories.h"
#include "platform/session_bus.h"
#include "platform/systemd_manager_linux.h"
#include "platform/tree_marker.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QFile>
#include <QSet>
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
constexpr int CgroupLookMs = 5;
constexpr auto SweepPollInterval = std::chrono::milliseconds(100);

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

UserScope::UserScope() = default;

UserScope::~UserScope() = default;

void UserScope::enter(qint64 pid, const QString& appFolder, std::function<void()> letGo)
{
    forget();
    entering_ = std::make_unique<QObject>();
    QObject* entering = entering_.get();
    const QString name = userScopeName(appFolder, pid);
    // Once the bus has settled (at once, unless its first connection is still being made).
    auto ask = [this, entering, pid, appFolder, name, letGo = std::move(letGo)] {
        QDBusConnection bus = systemd::sessionBus();
        if (!bus.isConnected()) {
            logNoScope(QStringLiteral("no session bus"));
            letGo();
            return;
        }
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
        QDBusMessage call = systemd::managerCall(QStringLiteral("StartTransientUnit"));
        call << name << QStringLiteral("fail") << QVariant::fromValue(properties)
             << QVariant::fromValue(systemd::AuxiliaryUnits{});
        auto* started = new QDBusPendingCallWatcher(bus.asyncCall(call, StartTimeoutMs), entering);
        QObject::connect(
            started, &QDBusPendingCallWatcher::finished, entering,
            [this, entering, pid, name, letGo](QDBusPendingCallWatcher* answered) {
                answered->deleteLater();
                const QDBusMessage reply = answered->reply();
                if (reply.type() != QDBusMessage::ReplyMessage) {
                    logNoScope(reply.errorName() + QLatin1Char(' ') + reply.errorMessage());
                    letGo();
                    return;
                }
                name_ = name;
                probe_ = std::make_shared<Probe>();
                scopesInUse().insert(name);
                qCInfo(lcProcess).noquote()
                    << "the bot runs in the scope" << name << "of the systemd user manager";
                // The manager moves the process into the new cgroup on its next turn after it
                // answers: looked at now and then, for a short while, before the bot goes on.
                auto* look = new QTimer(entering);
                const QDeadlineTimer deadline(CgroupWait);
                auto moved = [pid, name, deadline] {
                    return cgroupIs(pid, name) || deadline.hasExpired();
                };
                if (moved()) {
                    letGo();
                    return;
                }
                QObject::connect(look, &QTimer::timeout, entering, [look, moved, letGo] {
                    if (!moved())
                        return;
                    look->stop();
                    letGo();
                });
                look->start(CgroupLookMs);
            });
    };
    SessionBus::shared().whenSettled(entering, std::move(ask));
}

QString UserScope::name() const
{
    return name_;
}

void UserScope::signal(int signal)
{
    if (!name_.isEmpty())
        systemd::send(systemd::killCall(name_, signal));
}

bool UserScope::mayHoldProcesses(QObject* context)
{
    if (name_.isEmpty() || probe_->gone)
        return false;
    if (probe_->asking)
        return true;
    QDBusConnection bus = systemd::sessionBus();
    if (!bus.isConnected())
        return false;
    probe_->asking = true;
    // Bounded, so that a manager that stopped answering is asked again rather than waited for.
    auto* watcher = new QDBusPendingCallWatcher(
        bus.asyncCall(systemd::listCall({name_}), ListTimeoutMs), context);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, context,
        [probe = std::weak_ptr<Probe>(probe_), name = name_](QDBusPendingCallWatcher* answered) {
            answered->deleteLater();
            const std::shared_ptr<Probe> asked = probe.lock();
            if (!asked)
                return;
            asked->asking = false;
            if (!answered->isError() && !systemd::unitNames(answered->reply()).contains(name))
                asked->gone = true;
        });
    return true;
}

void UserScope::killNow()
{
    if (name_.isEmpty())
        return;
    QDBusConnection bus = systemd::sessionBus();
    if (bus.isConnected())
        bus.call(systemd::killCall(name_, SIGKILL), QDBus::Block, KillOnCloseTimeoutMs);
}

void UserScope::forget()
{
    // An entry under way goes with its calls; a bot still held is never let go.
    entering_.reset();
    scopesInUse().remove(name_);
    name_.clear();
    probe_.reset();
}

struct UserScopeSweep::State
{
    QStringList remaining;
    bool listed = false; // the manager has answered for the folder, or could not
    bool killing = false;
    QTimer poll;
    bool asking = false;
};

UserScopeSweep::UserScopeSweep(const QString& appFolder, QStringList scopes,
                               std::chrono::milliseconds grace, QObject* parent)
    : QObject(parent), state_(std::make_unique<State>())
{
    state_->listed = appFolder.isEmpty();
    if (state_->listed && scopes.isEmpty())
        return;
    // Asked to end as they are found; killed once the grace is over, those found later at once.
    auto end = [this](const QStringList& found) {
        for (const QString& scope : found) {
            if (state_->remaining.contains(scope))
                continue;
            state_->remaining << scope;
            systemd::send(systemd::killCall(scope, SIGTERM));
            if (state_->killing)
                systemd::send(systemd::killCall(scope, SIGKILL));
        }
        if (!state_->remaining.isEmpty() && !state_->poll.isActive())
            state_->poll.start();
    };
    end(scopes);
    QTimer::singleShot(grace, this, [this] {
        state_->killing = true;
        for (const QString& scope : std::as_const(state_->remaining))
            systemd::send(systemd::killCall(scope, SIGKILL));
    });
    if (!state_->listed) {
        SessionBus::shared().whenSettled(this, [this, appFolder, end] {
            QDBusConnection bus = systemd::sessionBus();
            if (!bus.isConnected()) {
                state_->listed = true;
                return;
            }
            const QString prefix = scopePrefix(appFolder);
            auto* listing = new QDBusPendingCallWatcher(
                bus.asyncCall(systemd::listCall({prefix + QLatin1Char('*') + ScopeSuffix}),
                              ListTimeoutMs),
                this);
            connect(listing, &QDBusPendingCallWatcher::finished, this,
                    [this, prefix, end](QDBusPendingCallWatcher* answered) {
                        answered->deleteLater();
                        state_->listed = true;
                        QStringList found = systemd::unitNames(answered->reply());
                        found.removeIf([&](const QString& name) {
                            return !isLaunchScope(name, prefix) || scopesInUse().contains(name);
                        });
                        if (!found.isEmpty())
                            qCInfo(lcProcess).noquote()
                                << "scopes of an earlier panel to end:" << found.join(u' ');
                        end(found);
                    });
        });
    }
    // Which of them the manager still holds, asked now and then, one question at a time.
    state_->poll.setInterval(SweepPollInterval);
    connect(&state_->poll, &QTimer::timeout, this, [this] {
        QDBusConnection bus = systemd::sessionBus();
        if (state_->asking || !bus.isConnected() || state_->remaining.isEmpty())
            return;
        state_->asking = true;
        auto* watcher =
            new QDBusPendingCallWatcher(bus.asyncCall(systemd::listCall(state_->remaining)), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* answered) {
                    state_->asking = false;
                    answered->deleteLater();
                    if (answered->isError())
                        return;
                    const QStringList held = systemd::unitNames(answered->reply());
                    state_->remaining.removeIf(
                        [&](const QString& scope) { return !held.contains(scope); });
                    if (state_->remaining.isEmpty())
                        state_->poll.stop();
                });
    });
}

UserScopeSweep::~UserScopeSweep() = default;

bool UserScopeSweep::done() const
{
    return state_->listed && state_->remaining.isEmpty();
}

} // namespace quillon
