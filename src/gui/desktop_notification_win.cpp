/*
 * Reports that no server runs and drops notices sent to it, without emitting refused.
 */
#include "gui/desktop_notification.h"

namespace quillon {

// Empty, but unique_ptr needs the complete type where the destructor is defined.
struct DesktopNotification::Bus
{
};

DesktopNotification::DesktopNotification(const QString&, QObject* parent) : QObject(parent) {}

DesktopNotification::~DesktopNotification() = default;

bool DesktopNotification::serverRuns() const
{
    return false;
}

void DesktopNotification::send(const QString&, NoticeLevel) {}

} // namespace quillon
