#include "gui/tray_host.h"

namespace quillon {

// The taskbar's notification area is part of every Windows session.
struct TrayHost::Watch
{
};

TrayHost::TrayHost(QObject* parent) : QObject(parent) {}

TrayHost::~TrayHost() = default;

bool TrayHost::present() const
{
    return true;
}

} // namespace quillon
