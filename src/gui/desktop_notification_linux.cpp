#include "gui/desktop_notification.h"

#include "base/message_box.h"
#include "base/program_info.h"
#include "gui/tray_icon.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QLoggingCategory>
#include <QVariantMap>

namespace quillon {
namespace {

Q_LOGGING_CATEGORY(lcNotice, "quillon.notice")

} // namespace

bool sendDesktopNotification(const QString& text)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QString application = QString::fromLatin1(ApplicationId);
    // The launcher's name lets the desktop group the notice with the program and show its icon.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), application}};
    notify << QString::fromLatin1(ProgramTitle) << quint32(0) << application
           << QString::fromLatin1(ProgramTitle) << text << QStringList() << hints
           << qint32(TrayIcon::NoticeMs);
    // The server may be started by the bus on this very call: its answer is not waited for.
    // Owned by the application, so a call still unanswered at the end is not left behind.
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(notify), QCoreApplication::instance());
    QObject::connect(call, &QDBusPendingCallWatcher::finished, call,
                     [](QDBusPendingCallWatcher* answered) {
                         answered->deleteLater();
                         if (answered->isError())
                             qCWarning(lcNotice) << "the desktop did not take the notice:"
                                                 << answered->error().message();
                     });
    return true;
}

} // namespace quillon
