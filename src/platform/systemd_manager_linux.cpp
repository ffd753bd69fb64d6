#include "platform/systemd_manager_linux.h"

#include "base/log_categories.h"

#include <QCoreApplication>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>

namespace quillon::systemd {

void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<UnitProperty>();
        qDBusRegisterMetaType<UnitProperties>();
        qDBusRegisterMetaType<AuxiliaryUnit>();
        qDBusRegisterMetaType<AuxiliaryUnits>();
        qDBusRegisterMetaType<UnitStatus>();
        qDBusRegisterMetaType<UnitStatuses>();
        return true;
    }();
    Q_UNUSED(registered)
}

QDBusArgument& operator<<(QDBusArgument& out, const UnitProperty& property)
{
    out.beginStructure();
    out << property.name << property.value;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, UnitProperty& property)
{
    in.beginStructure();
    in >> property.name >> property.value;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const AuxiliaryUnit& unit)
{
    out.beginStructure();
    out << unit.name << unit.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, AuxiliaryUnit& unit)
{
    in.beginStructure();
    in >> unit.name >> unit.properties;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const UnitStatus& status)
{
    out.beginStructure();
    out << status.name << status.description << status.loadState << status.activeState
        << status.subState << status.following << status.path << status.jobId << status.jobType
        << status.jobPath;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, UnitStatus& status)
{
    in.beginStructure();
    in >> status.name >> status.description >> status.loadState >> status.activeState >>
        status.subState >> status.following >> status.path >> status.jobId >> status.jobType >>
        status.jobPath;
    in.endStructure();
    return in;
}

namespace {

const QString ConnectionName = QStringLiteral("quillon-user-manager");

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

} // namespace

// The panel's own connection to the session bus, made again when it was lost; not connected
// when there is no bus.
QDBusConnection sessionBus()
{
    if (!QCoreApplication::instance()) // past the end of the program: Qt D-Bus is gone
        return QDBusConnection(QString());
    registerTypes();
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
        QLatin1String(Service), QLatin1String(ObjectPath), QLatin1String(ManagerInterface), method);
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
                         if (error.isValid() && error.name() != QLatin1String(NoSuchUnitError))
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

} // namespace quillon::systemd
