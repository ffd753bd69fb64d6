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

void TrayHost::handOver() const
{
    // Shell_NotifyIcon has placed the icon before it returns.
}

} // namespace quillon
