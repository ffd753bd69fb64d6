#include "gui/desktop_notification.h"

#include "base/message_box.h"
#include "base/program_info.h"
#include "gui/pictures/pictures.h"
#include "platform/session_bus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QLoggingCategory>
#include <QVariantMap>

namespace quillon {
namespace {

// The picture a notice carries itself (the "image-data" hint): a desktop whose icon theme does
// not have the program's icon (the program not installed) shows it all the same.
struct NoticePicture
{
    QImage image; // RGBA, 8 bits a channel
};

QDBusArgument& operator<<(QDBusArgument& argument, const NoticePicture& picture)
{
    const QImage& image = picture.image;
    argument.beginStructure();
    argument << image.width() << image.height() << int(image.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<const char*>(image.constBits()),
                           image.sizeInBytes());
    argument.endStructure();
    return argument;
}

// Only sent, never read; QtDBus wants both ways all the same.
const QDBusArgument& operator>>(const QDBusArgument& argument, NoticePicture&)
{
    return argument;
}

} // namespace
} // namespace quillon

Q_DECLARE_METATYPE(quillon::NoticePicture)

namespace quillon {
namespace {

// Drawn once: the program's own picture at the size notices show.
const QVariant& noticePicture()
{
    static const QVariant picture = [] {
        qDBusRegisterMetaType<NoticePicture>();
        return QVariant::fromValue(NoticePicture{
            windowIconPicture().pixmap(64, 64).toImage().convertToFormat(QImage::Format_RGBA8888)});
    }();
    return picture;
}

Q_LOGGING_CATEGORY(lcNotice, "quillon.notice")

const QString ServerName = QStringLiteral("org.freedesktop.Notifications");
const QString BusName = QStringLiteral("org.freedesktop.DBus");

// The urgency levels of the desktop notifications protocol.
constexpr uchar NormalUrgency = 1;
constexpr uchar CriticalUrgency = 2;

} // namespace

struct DesktopNotification::Bus
{
    explicit Bus(SessionBus& followed) : bus(followed) {}
    explicit Bus(std::unique_ptr<SessionBus> given) : own(std::move(given)), bus(*own) {}

    std::unique_ptr<SessionBus> own; // a bus given by address, this object's alone
    SessionBus& bus;
    QDBusConnection connection{QString()}; // the bus's connection, once connected
    QObject* following = nullptr;          // the watcher and questions of that connection
    // The server holds its name now; or the bus starts it on a call (an activatable service,
    // as xfce4-notifyd and mako usually are).
    bool owned = false;
    bool activatable = false;
};

DesktopNotification::DesktopNotification(SessionBus& bus, QObject* parent)
    : QObject(parent), bus_(std::make_unique<Bus>(bus))
{
    followServer();
}

DesktopNotification::DesktopNotification(const QString& busAddress, QObject* parent)
    : QObject(parent), bus_(busAddress.isEmpty()
                                ? std::make_unique<Bus>(SessionBus::shared())
                                : std::make_unique<Bus>(std::make_unique<SessionBus>(busAddress)))
{
    followServer();
}

void DesktopNotification::followServer()
{
    // A bus that answers only later (or again, after it was lost) is followed from then on.
    connect(&bus_->bus, &SessionBus::connectedChanged, this, [this](bool connected) {
        if (connected) {
            followConnection();
            return;
        }
        // Lost: no server is there to take a notice until the bus answers again.
        delete bus_->following;
        bus_->following = nullptr;
        const bool before = serverRuns();
        bus_->owned = bus_->activatable = false;
        if (before)
            emit serverChanged(false);
    });
    if (bus_->bus.isConnected())
        followConnection();
}

void DesktopNotification::followConnection()
{
    delete bus_->following;
    bus_->following = new QObject(this);
    QObject* following = bus_->following;
    bus_->connection = bus_->bus.connection();
    // Whoever serves the name sends it: a server replaced meanwhile has the notices of its own.
    // Only a match rule goes to the bus, unanswered; the connection it was on goes with it.
    bus_->connection.connect(QString(), QStringLiteral("/org/freedesktop/Notifications"), ServerName,
                             QStringLiteral("NotificationClosed"), this,
                             SLOT(onNotificationClosed(uint, uint)));
    auto setOwned = [this](bool owned) {
        const bool before = serverRuns();
        bus_->owned = owned;
        if (serverRuns() != before)
            emit serverChanged(serverRuns());
    };
    // A server can come after the panel (a desktop still starting) or go (a daemon replaced).
    auto* watcher = new QDBusServiceWatcher(ServerName, bus_->connection,
                                            QDBusServiceWatcher::WatchForOwnerChange, following);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [setOwned](const QString&, const QString&, const QString& owner) {
                setOwned(!owner.isEmpty());
            });
    // The two questions go out together and are answered through the event loop.
    auto ask = [this, following](const QString& method, const QVariantList& arguments,
                                 auto answered) {
        QDBusMessage question = QDBusMessage::createMethodCall(
            BusName, QStringLiteral("/org/freedesktop/DBus"), BusName, method);
        question.setArguments(arguments);
        auto* call = new QDBusPendingCallWatcher(bus_->connection.asyncCall(question), following);
        connect(call, &QDBusPendingCallWatcher::finished, this,
                [answered](QDBusPendingCallWatcher* done) {
                    done->deleteLater();
                    if (!done->isError())
                        answered(done->reply().arguments().value(0));
                });
    };
    ask(QStringLiteral("NameHasOwner"), {ServerName},
        [setOwned](const QVariant& owned) { setOwned(owned.toBool()); });
    ask(QStringLiteral("ListActivatableNames"), {}, [this](const QVariant& names) {
        const bool before = serverRuns();
        bus_->activatable = names.toStringList().contains(ServerName);
        if (serverRuns() != before)
            emit serverChanged(serverRuns());
    });
}

DesktopNotification::~DesktopNotification()
{
    // The watchers and calls under way hold the connection: they go before it is closed.
    qDeleteAll(findChildren<QObject*>(Qt::FindDirectChildrenOnly));
}

bool DesktopNotification::serverRuns() const
{
    return bus_->owned || bus_->activatable;
}

void DesktopNotification::send(const QString& text, NoticeLevel level, quint32 replaces,
                               qint32 expireMs, std::function<void(quint32)> shown)
{
    QDBusMessage notify =
        QDBusMessage::createMethodCall(ServerName, QStringLiteral("/org/freedesktop/Notifications"),
                                       ServerName, QStringLiteral("Notify"));
    const QString application = QString::fromLatin1(ApplicationId);
    // The launcher's name lets the desktop group the notice with the program (GNOME shows a
    // banner only for a known application); the urgency decides whether a banner shows at all:
    // a bot that died must be seen.
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), application},
        {QStringLiteral("image-data"), noticePicture()},
        {QStringLiteral("urgency"),
         QVariant::fromValue(level == NoticeLevel::Warning ? CriticalUrgency : NormalUrgency)}};
    // The icon by its name in the icon theme (installed as hicolor/scalable/apps/<id>.svg).
    notify << QString::fromLatin1(ProgramTitle) << replaces << application
           << QString::fromLatin1(ProgramTitle) << text << QStringList() << hints << expireMs;
    // The server may be started by the bus on this very call: its answer is not waited for.
    auto* call = new QDBusPendingCallWatcher(bus_->connection.asyncCall(notify), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, text, level, shown = std::move(shown)](QDBusPendingCallWatcher* answered) {
                answered->deleteLater();
                if (!answered->isError()) {
                    if (shown)
                        shown(answered->reply().arguments().value(0).toUInt());
                    return;
                }
                if (shown)
                    shown(0);
                const QDBusError error = answered->error();
                qCWarning(lcNotice) << "the desktop did not take the notice:" << error.message();
                // Handed back only when no server got it (none could be started): one that
                // had it and failed may have shown it, and a notice must not come twice.
                if (error.type() == QDBusError::ServiceUnknown ||
                    error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
                    error.name().startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn")))
                    emit refused(text, level);
            });
}

void DesktopNotification::close(quint32 id)
{
    if (id == 0)
        return;
    QDBusMessage closing =
        QDBusMessage::createMethodCall(ServerName, QStringLiteral("/org/freedesktop/Notifications"),
                                       ServerName, QStringLiteral("CloseNotification"));
    closing << id;
    // Nothing to wait for: the server says NotificationClosed, or the notice was gone already.
    bus_->connection.send(closing);
}

void DesktopNotification::onNotificationClosed(uint id, uint)
{
    emit closed(id);
}

} // namespace quillon
