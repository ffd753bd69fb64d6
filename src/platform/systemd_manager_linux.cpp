/*
 * Builds calls to the systemd user manager, sends them over the panel's session bus and reads unit
 * names out of its listings. killCall and listCall add arguments to the message made by
 * managerCall; send takes such a message and returns before the answer arrives. The stream
 * operators give Qt D-Bus the wire form of the three structures, and sessionBus registers them
 * before it hands out a connection.
 */
#include "platform/systemd_manager_linux.h"

#include "base/log_categories.h"
#include "platform/session_bus.h"

#include <QCoreApplication>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>

namespace quillon::systemd {

void registerTypes()
{
    // A function-local static: the registration runs once, even when two threads arrive together.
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
    // Opening and closing the structure moves the reader past it, so the next element of a list
    // starts at the right place.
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
    // The order is the signature (ssssssouso): six strings, the unit's path, the job's number, its
    // type and its path. Both operators must keep it, or the values no longer match the manager's
    // rows.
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

// The panel's connection to the session bus, as it is now; not connected when there is none.
QDBusConnection sessionBus()
{
    if (!QCoreApplication::instance()) // past the end of the program: Qt D-Bus is gone
        return QDBusConnection(QString());
    registerTypes();
    return SessionBus::shared().connection();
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
    // The signal stays an int, since KillUnit takes a signed 32-bit number (i) there.
    call << unit << QStringLiteral("all") << signal;
    return call;
}

QDBusMessage listCall(const QStringList& patterns)
{
    QDBusMessage call = managerCall(QStringLiteral("ListUnitsByPatterns"));
    // Two separate arguments: the empty first list filters by unit state, so units in any state
    // match.
    call << QStringList() << patterns;
    return call;
}

// Sent without waiting; a failure is logged when its answer comes. A scope that has already
// ended (collected once its last process went) is no failure.
void send(const QDBusMessage& call)
{
    QDBusConnection bus = sessionBus();
    // Without a connection the call is dropped with no log line.
    if (!bus.isConnected())
        return;
    // The watcher has no parent; it lives until the finished handler below releases it with
    // deleteLater.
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
    // Each row is read through the UnitStatus operator above.
    const auto rows = qdbus_cast<systemd::UnitStatuses>(reply.arguments().constFirst());
    QStringList names;
    for (const systemd::UnitStatus& row : rows)
        names << row.name;
    return names;
}

} // namespace quillon::systemd
