#include "platform/session_bus.h"

#include "base/log_categories.h"
#include "platform/bus_probe_linux.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace quillon {
namespace {

// How often a bus found silent is asked again.
constexpr auto RetryInterval = std::chrono::seconds(5);

SessionBus* sharedBus = nullptr;
// Workers inside Qt's connectToBus now: Qt D-Bus is busy until they return.
std::atomic<int> connectingNow{0};

// The session bus: the variable's address, or the usual socket in the user's runtime folder.
// Never libdbus's own default, which may "autolaunch" a bus of its own.
QString userSessionBusAddress()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return QString::fromLocal8Bit(address);
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    const QString socket = runtime + QStringLiteral("/bus");
    if (!runtime.isEmpty() && QFileInfo::exists(socket))
        return QStringLiteral("unix:path=") + socket;
    return {};
}

// Qt's tray, its menus and its accessibility make Qt's own shared session connection, on the GUI
// thread and without a bound. libdbus reads the session bus's address once per process, at that
// first connection: made now, under an address that fails at once, it fails for good, and Qt
// falls back to what works without a bus (the XEmbed tray). The variable is put back for the
// bot, which inherits the panel's environment.
void keepSilentBusFromQt()
{
    const bool wasSet = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    // A worker inside Qt D-Bus would hold this call up: then the variable stays as it is set
    // now, and Qt's first connection fails when it comes.
    if (connectingNow.load() > 0)
        return;
    (void)QDBusConnection::sessionBus().isConnected();
    if (wasSet)
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A worker's result comes to the GUI thread through one object made there, never deleted (a
// worker may outlive every owner), to the owner it is for while that owner lives.
using Delivery = std::function<void(int attempt, BusAnswer answer, const QString& name,
                                    bool connected)>;

QObject& relay()
{
    static QObject* const object = new QObject;
    return *object;
}

std::map<quint64, Delivery>& owners()
{
    static std::map<quint64, Delivery> living;
    return living;
}

} // namespace

struct SessionBus::State
{
    struct Waiter
    {
        QPointer<QObject> context;
        std::function<void()> then;
    };

    State(SessionBus* bus, QString busAddress, std::chrono::milliseconds connectBound)
        : owner(bus), givenAddress(std::move(busAddress)), bound(connectBound),
          key(nextKey())
    {
        relay(); // made on this thread
        owners()[key] = [this](int number, BusAnswer answer, const QString& name,
                               bool connected) { ended(number, answer, name, connected); };
        boundTimer.setSingleShot(true);
        QObject::connect(&boundTimer, &QTimer::timeout, owner, [this] { passedTheBound(); });
        retryTimer.setSingleShot(true);
        QObject::connect(&retryTimer, &QTimer::timeout, owner, [this] {
            if (!liveConnection() && !attempting)
                attempt();
        });
    }
    ~State() { owners().erase(key); }
    static quint64 nextKey()
    {
        static quint64 made = 0;
        return ++made;
    }

    bool liveConnection() const
    {
        return !connectionName.isEmpty() && QDBusConnection(connectionName).isConnected();
    }
    void attempt();
    void ended(int number, BusAnswer answer, const QString& name, bool connected);
    void passedTheBound();
    void failed(BusAnswer answer);
    void settle();
    void runWaiting();

    SessionBus* owner;
    const QString givenAddress;
    const std::chrono::milliseconds bound;
    QString address;        // of the last attempt
    QString connectionName; // the connection in use; empty before the first
    bool attempting = false;
    bool settled = false;
    bool silent = false; // the last attempt found the bus silent
    bool silenceSaid = false;
    bool keptFromQt = false;
    int attempts = 0;
    QTimer boundTimer;
    QTimer retryTimer;
    const quint64 key; // in owners()
    std::vector<Waiter> waiting;
};

void SessionBus::State::attempt()
{
    address = givenAddress.isEmpty() ? userSessionBusAddress() : givenAddress;
    if (address.isEmpty()) {
        failed(BusAnswer::Absent);
        return;
    }
    attempting = true;
    const int number = ++attempts;
    // A name of its own for each attempt of each bus object: Qt shares connections by name, and
    // one to a bus that has gone (kept open, see ~SessionBus) must not be handed to the next.
    const QString name = QStringLiteral("quillon-session-bus-%1-%2").arg(key).arg(number);
    std::thread([key = key, address = address, name, bound = bound, number] {
        const BusAnswer answer = askBus(address, bound);
        bool connected = false;
        if (answer == BusAnswer::Answers) {
            ++connectingNow;
            connected = QDBusConnection::connectToBus(address, name).isConnected();
            --connectingNow;
        }
        QMetaObject::invokeMethod(
            &relay(),
            [key, number, answer, name, connected] {
                const auto living = owners().find(key);
                if (living != owners().end())
                    living->second(number, answer, name, connected);
                else
                    QDBusConnection::disconnectFromBus(name);
            },
            Qt::QueuedConnection);
    }).detach();
    boundTimer.start(bound);
}

void SessionBus::State::ended(int number, BusAnswer answer, const QString& name, bool connected)
{
    if (connected && !liveConnection()) {
        const bool wasSilent = silent;
        // The lost connection is left open (see ~SessionBus): its users may still hold watchers
        // and receivers on it.
        connectionName = name;
        attempting = false;
        silent = false;
        boundTimer.stop();
        retryTimer.stop();
        if (wasSilent || silenceSaid)
            qCInfo(lcBus) << "the session bus answers now: the notices and the bot's scope use it";
        silenceSaid = false;
        settle();
        emit owner->connectedChanged(true);
        runWaiting();
        return;
    }
    // One in use already, or one that failed: nobody was handed it, so it is closed. A failed
    // connection keeps its name until then.
    QDBusConnection::disconnectFromBus(name);
    // An attempt given up at the bound ends late: it changes nothing any more.
    if (number != attempts || !attempting)
        return;
    failed(answer == BusAnswer::Answers ? BusAnswer::Absent : answer);
}

void SessionBus::State::passedTheBound()
{
    if (attempting)
        failed(BusAnswer::Silent);
}

void SessionBus::State::failed(BusAnswer answer)
{
    attempting = false;
    boundTimer.stop();
    silent = answer == BusAnswer::Silent;
    if (silent) {
        if (!silenceSaid)
            qCWarning(lcBus).noquote()
                << QStringLiteral("the session bus (%1) does not answer within %2 s: the panel "
                                  "goes on without it (the icon in an XEmbed tray, notices in "
                                  "its balloon, the bot without a scope) and uses it once it "
                                  "answers")
                       .arg(address)
                       .arg(bound.count() / 1000.0);
        silenceSaid = true;
        if (!settled && !keptFromQt) {
            keptFromQt = true;
            keepSilentBusFromQt();
        }
        retryTimer.start(RetryInterval);
    }
    settle();
    runWaiting();
}

void SessionBus::State::settle()
{
    if (settled)
        return;
    settled = true;
    emit owner->settled();
}

void SessionBus::State::runWaiting()
{
    std::vector<Waiter> due;
    due.swap(waiting);
    for (const Waiter& waiter : due) {
        if (waiter.context)
            waiter.then();
    }
}

SessionBus::SessionBus(const QString& address, std::chrono::milliseconds bound, QObject* parent)
    : QObject(parent), state_(std::make_unique<State>(this, address, bound))
{
    if (!sharedBus && address.isEmpty())
        sharedBus = this;
    state_->attempt();
}

// A connection once handed out is never closed here. Qt D-Bus keeps the objects hooked on a
// connection (a service watcher, the receiver of a bus signal) in tables of its own; closing the
// connection unhooks their `destroyed` but keeps the tables, and the connection's deletion, when
// its last user lets go, walks them again on Qt D-Bus's thread: an object that died in between
// is touched there (a crash seen at a test's end). Left open, each hooked object unhooks itself
// as it goes, and the connection ends with the program.
SessionBus::~SessionBus()
{
    if (sharedBus == this)
        sharedBus = nullptr;
}

SessionBus& SessionBus::shared()
{
    if (!sharedBus)
        new SessionBus({}, ConnectBound, QCoreApplication::instance());
    return *sharedBus;
}

bool SessionBus::isSettled() const
{
    return state_->settled;
}

bool SessionBus::isConnected() const
{
    return state_->liveConnection();
}

QDBusConnection SessionBus::connection() const
{
    return QDBusConnection(state_->connectionName);
}

void SessionBus::whenSettled(QObject* context, std::function<void()> then)
{
    State& s = *state_;
    if (s.liveConnection() || (!s.attempting && s.silent)) {
        then();
        return;
    }
    s.waiting.push_back({context, std::move(then)});
    if (!s.attempting)
        s.attempt(); // lost, or there was no bus: it may be there now
}

} // namespace quillon
