#include "gui/desktop_notification.h"

namespace quillon {

bool sendDesktopNotification(const QString&)
{
    return false;
}

} // namespace quillon
