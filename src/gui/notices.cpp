#include "gui/notices.h"

#include "gui/desktop_notification.h"
#include "gui/tray_icon.h"

#include <QLoggingCategory>

namespace quillon {
namespace {

Q_LOGGING_CATEGORY(lcNotices, "quillon.notice")

} // namespace

Notices::Notices(TrayIcon& tray, DesktopNotification& desktop, QObject* parent)
    : QObject(parent), tray_(tray), desktop_(desktop)
{
    // A server the bus names but that cannot start (an autolaunched bus whose daemon fails)
    // refuses: the balloon is the way left.
    connect(&desktop_, &DesktopNotification::refused, this,
            [this](const QString& text, NoticeLevel) {
                if (tray_.showMessage(text))
                    emit told(text, Route::TrayIcon);
            });
}

void Notices::tell(const QString& text, NoticeLevel level)
{
    // The panel's own words (never a message the user sends): the log keeps them all, so a
    // notice nobody could show is not lost.
    if (level == NoticeLevel::Warning)
        qCWarning(lcNotices).noquote() << text;
    else
        qCInfo(lcNotices).noquote() << text;
    // The server first: a tray's balloon reaches it too on a StatusNotifierItem desktop, but
    // with a low urgency GNOME shows as a dot only, and without the program's launcher.
    Route route = Route::Log;
    if (desktop_.serverRuns()) {
        desktop_.send(text, level);
        route = Route::Desktop;
    } else if (tray_.showMessage(text)) {
        route = Route::TrayIcon;
    }
    emit told(text, route);
}

} // namespace quillon
