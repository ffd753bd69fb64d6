#include "gui/desktop_notification.h"

namespace quillon {

// Empty, but unique_ptr needs the complete type where the destructor is defined.
struct DesktopNotification::Bus
{
};

DesktopNotification::DesktopNotification(SessionBus&, QObject* parent) : QObject(parent) {}

DesktopNotification::DesktopNotification(const QString&, QObject* parent) : QObject(parent) {}

DesktopNotification::~DesktopNotification() = default;

bool DesktopNotification::serverRuns() const
{
    return false;
}

void DesktopNotification::send(const QString&, NoticeLevel, quint32, qint32,
                               std::function<void(quint32)>)
{
}

void DesktopNotification::close(quint32) {}

void DesktopNotification::onNotificationClosed(uint, uint) {}

} // namespace quillon
