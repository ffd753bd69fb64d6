#include "gui/tray_host.h"

namespace quillon {

// The taskbar's notification area is part of every Windows session.
struct TrayHost::Watch
{
};

TrayHost::TrayHost(SessionBus&, QObject* parent) : QObject(parent) {}

TrayHost::~TrayHost() = default;

bool TrayHost::isSettled() const
{
    return true;
}

bool TrayHost::present() const
{
    return true;
}

bool TrayHost::holdsIcon() const
{
    return true;
}

void TrayHost::handOver() const
{
    // Shell_NotifyIcon has placed the icon before it returns.
}

} // namespace quillon
