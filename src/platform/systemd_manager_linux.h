#pragma once
// The systemd user manager as the panel speaks to it over the session bus: its names, and the
// shapes of the few calls made to it (StartTransientUnit, KillUnit, ListUnitsByPatterns). The
// tests' stand-in manager answers in the same shapes. Linux only.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace quillon::systemd {

inline constexpr char Service[] = "org.freedesktop.systemd1";
inline constexpr char ObjectPath[] = "/org/freedesktop/systemd1";
inline constexpr char ManagerInterface[] = "org.freedesktop.systemd1.Manager";
// The error of a call about a unit the manager does not hold (any more).
inline constexpr char NoSuchUnitError[] = "org.freedesktop.systemd1.NoSuchUnit";

// One property of a unit to be made: an element of a(sv).
struct UnitProperty
{
    QString name;
    QDBusVariant value;
};
using UnitProperties = QList<UnitProperty>;

// A unit started along with it, a(sa(sv)): the panel never asks for one, the call needs the list.
struct AuxiliaryUnit
{
    QString name;
    UnitProperties properties;
};
using AuxiliaryUnits = QList<AuxiliaryUnit>;

// One row of a unit listing, (ssssssouso).
struct UnitStatus
{
    QString name;
    QString description;
    QString loadState;
    QString activeState;
    QString subState;
    QString following;
    QDBusObjectPath path;
    quint32 jobId = 0;
    QString jobType;
    QDBusObjectPath jobPath;
};
using UnitStatuses = QList<UnitStatus>;

// Once per process, before any of the types above crosses the bus; calling it again costs nothing.
void registerTypes();

// The panel's connection to the session bus (session_bus.h), as it is now: never waited for; not
// connected while there is no bus, or it does not answer.
QDBusConnection sessionBus();
// A call to the manager; none ever starts a manager for the panel's sake.
QDBusMessage managerCall(const QString& method);
// KillUnit(unit, "all", signal): every process of the unit.
QDBusMessage killCall(const QString& unit, int signal);
// ListUnitsByPatterns([], patterns).
QDBusMessage listCall(const QStringList& patterns);
// Sent without waiting; a failure is logged when its answer comes. A unit that has already ended
// (collected once its last process went) is no failure.
void send(const QDBusMessage& call);
// The names of a unit listing's rows; none when the call failed.
QStringList unitNames(const QDBusMessage& reply);

QDBusArgument& operator<<(QDBusArgument& out, const UnitProperty& property);
const QDBusArgument& operator>>(const QDBusArgument& in, UnitProperty& property);
QDBusArgument& operator<<(QDBusArgument& out, const AuxiliaryUnit& unit);
const QDBusArgument& operator>>(const QDBusArgument& in, AuxiliaryUnit& unit);
QDBusArgument& operator<<(QDBusArgument& out, const UnitStatus& status);
const QDBusArgument& operator>>(const QDBusArgument& in, UnitStatus& status);

} // namespace quillon::systemd

Q_DECLARE_METATYPE(quillon::systemd::UnitProperty)
Q_DECLARE_METATYPE(quillon::systemd::AuxiliaryUnit)
Q_DECLARE_METATYPE(quillon::systemd::UnitStatus)
