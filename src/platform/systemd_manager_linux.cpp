#include "platform/systemd_manager_linux.h"

#include <QDBusMetaType>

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

} // namespace quillon::systemd
