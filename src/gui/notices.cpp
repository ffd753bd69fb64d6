#include "gui/notices.h"

#include "gui/desktop_notification.h"
#include "gui/tray_icon.h"

#include <QLoggingCategory>

namespace quillon {
namespace {

Q_LOGGING_CATEGORY(lcNotices, "quillon.notice")

} // namespace

Notices::Notices(TrayIcon& tray, QObject* parent) : QObject(parent), tray_(tray) {}

void Notices::tell(const QString& text, NoticeLevel level)
{
    // The panel's own words (never a message the user sends): the log keeps them all, so a
    // notice nobody could show is not lost.
    if (level == NoticeLevel::Warning)
        qCWarning(lcNotices).noquote() << text;
    else
        qCInfo(lcNotices).noquote() << text;
    Route route = Route::Log;
    if (tray_.showMessage(text))
        route = Route::TrayIcon;
    else if (sendDesktopNotification(text))
        route = Route::Desktop;
    emit told(text, route);
}

} // namespace quillon
