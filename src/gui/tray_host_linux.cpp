#include "gui/tray_host.h"

#include "gui/x11_atom.h"
#include "platform/session_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>

namespace quillon {
namespace {

Q_LOGGING_CATEGORY(lcTray, "quillon.tray")

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");

// How often the XEmbed tray's selection is looked at while none is there: a round trip to the
// X server that costs nothing, and only until a tray comes.
constexpr int XEmbedPollMs = 1000;
// How long an XEmbed tray that arrives on a desktop with a session bus waits for a
// StatusNotifierItem host to come with it.
constexpr int XEmbedGraceMs = 2000;
// A watcher answers at once; one that does not within this is taken for none.
constexpr int HostQuestionMs = 1000;

// Asks the watcher whether a host registered with it, as Qt itself asks before it makes an
// icon; never starts a watcher for the asking.
QDBusPendingCall askHostRegistered(const QDBusConnection& bus)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        WatcherService, WatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << WatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    get.setAutoStartService(false);
    return bus.asyncCall(get, HostQuestionMs);
}

bool saysRegistered(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

// Whether an XEmbed tray owns the system tray selection of the first screen.
class XEmbedTray final
{
public:
    XEmbedTray()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        connection_ = x11 ? x11->connection() : nullptr;
        if (!connection_)
            return;
        selection_ = internAtom(connection_, "_NET_SYSTEM_TRAY_S0");
    }

    bool possible() const { return selection_ != XCB_ATOM_NONE; }

    bool present() const
    {
        if (!possible())
            return false;
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
        const bool owned = reply && reply->owner != XCB_NONE;
        std::free(reply);
        return owned;
    }

    // Sends what Qt has queued for the X server now: the dock request of an icon just made
    // would otherwise wait for the next turn of the event loop.
    void flush() const
    {
        if (connection_)
            xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
};

} // namespace

struct TrayHost::Watch
{
    explicit Watch(SessionBus& followed) : bus(followed) {}

    SessionBus& bus;
    QDBusConnection connection{QString()}; // the bus's, once settled and connected
    XEmbedTray xembed;
    QDBusServiceWatcher* watcher = nullptr;
    QTimer* poll = nullptr;
    int hostQuestions = 0;
    bool settled = false;
    bool present = false;
    // Whether a StatusNotifierWatcher is on the bus now, and whether it took the icon (Qt makes
    // its choice once, as the first icon is made: over D-Bus when a host is registered).
    bool watcherOnBus = false;
    bool iconOnBus = false;
    bool hostOnBus = false;
    std::function<void()> askHost;
};

TrayHost::TrayHost(SessionBus& bus, QObject* parent)
    : QObject(parent), watch_(std::make_unique<Watch>(bus))
{
    if (bus.isSettled())
        lookFirst();
    else
        connect(&bus, &SessionBus::settled, this, &TrayHost::lookFirst, Qt::SingleShotConnection);
}

void TrayHost::lookFirst()
{
    Watch& w = *watch_;
    if (w.settled)
        return;
    if (!w.bus.isConnected()) {
        settle();
        return;
    }
    w.connection = w.bus.connection();
    // Whether the watcher comes and goes, for holdsIcon(); and whether a host is there now.
    auto* owners = new QDBusServiceWatcher(WatcherService, w.connection,
                                           QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owners, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                watch_->watcherOnBus = !owner.isEmpty();
            });
    auto* call = new QDBusPendingCallWatcher(askHostRegistered(w.connection), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* answered) {
                answered->deleteLater();
                const QDBusMessage reply = answered->reply();
                watch_->watcherOnBus = reply.type() == QDBusMessage::ReplyMessage;
                watch_->hostOnBus = saysRegistered(reply);
                settle();
            });
}

void TrayHost::settle()
{
    Watch& w = *watch_;
    w.settled = true;
    w.present = w.hostOnBus || w.xembed.present();
    w.iconOnBus = w.hostOnBus;
    emit settled();
    if (w.present)
        return;
    qCInfo(lcTray) << "no notification area yet; the icon comes when one does";

    auto arrive = [this] {
        Watch& watch = *watch_;
        if (watch.present)
            return;
        watch.present = true;
        watch.iconOnBus = watch.hostOnBus;
        // Possibly inside one of their own signals: they go once it has returned.
        if (watch.watcher)
            watch.watcher->deleteLater();
        if (watch.poll)
            watch.poll->deleteLater();
        watch.watcher = nullptr;
        watch.poll = nullptr;
        qCInfo(lcTray) << "a notification area arrived";
        emit arrived();
    };
    if (w.connection.isConnected()) {
        w.watcher = new QDBusServiceWatcher(WatcherService, w.connection,
                                            QDBusServiceWatcher::WatchForRegistration, this);
        // The watcher comes up before its host registers with it: ask a few times, without
        // waiting on the bus.
        w.askHost = [this, arrive] {
            Watch& watch = *watch_;
            if (watch.present || ++watch.hostQuestions > 20)
                return;
            auto* call = new QDBusPendingCallWatcher(askHostRegistered(watch.connection), this);
            connect(call, &QDBusPendingCallWatcher::finished, this,
                    [this, arrive](QDBusPendingCallWatcher* answered) {
                        answered->deleteLater();
                        if (saysRegistered(answered->reply())) {
                            watch_->hostOnBus = true;
                            watch_->watcherOnBus = true;
                            arrive();
                            return;
                        }
                        QTimer::singleShot(250, this, [this] { watch_->askHost(); });
                    });
        };
        connect(w.watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
            watch_->hostQuestions = 0;
            watch_->askHost();
        });
        // The watcher may be there already, waiting for its host.
        w.askHost();
    }
    if (w.xembed.possible()) {
        w.poll = new QTimer(this);
        connect(w.poll, &QTimer::timeout, this, [this, arrive] {
            Watch& watch = *watch_;
            if (!watch.xembed.present())
                return;
            if (!watch.askHost) {
                arrive();
                return;
            }
            // A desktop panel that is both (Xfce's) takes the XEmbed selection a moment before
            // its StatusNotifierItem host registers: D-Bus gets the first chance, for a while.
            watch.poll->stop();
            watch.hostQuestions = 0;
            watch.askHost();
            QTimer::singleShot(XEmbedGraceMs, this, arrive);
        });
        w.poll->start(XEmbedPollMs);
    }
}

TrayHost::~TrayHost() = default;

bool TrayHost::isSettled() const
{
    return watch_->settled;
}

bool TrayHost::present() const
{
    return watch_->present;
}

bool TrayHost::holdsIcon() const
{
    const Watch& w = *watch_;
    if (!w.present)
        return false;
    return w.iconOnBus ? w.watcherOnBus : w.xembed.present();
}

void TrayHost::handOver() const
{
    // A StatusNotifierItem registers over D-Bus, which Qt's own thread sends at once.
    watch_->xembed.flush();
}

} // namespace quillon
