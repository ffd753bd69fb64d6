#pragma once
// The panel's one connection to the user's session bus, for everything of the panel that speaks
// D-Bus: the tray's watch for a StatusNotifierItem host, the desktop's notices, the systemd user
// manager. It is connected in one place, off the GUI thread, within a bound: a bus that takes
// connections and never answers holds up nothing. Its users are handed it and ask whether it is
// connected now; none of them waits for the bus.
//
// What differs per system, each in its own file:
//   session_bus_linux.cpp  the bus is asked first on a socket of its own (bus_probe_linux.h),
//                          then connected with Qt D-Bus on a worker thread. A bus that is silent
//                          past the bound is kept out of Qt's own reach (Qt's tray and its
//                          menus would otherwise wait on it), said once in the log, and asked
//                          again now and then: once it answers, it is connected and used.
//   session_bus_win.cpp    Windows has no session bus: settled at once, never connected.

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QDBusConnection;

namespace quillon {

class SessionBus final : public QObject
{
    Q_OBJECT
public:
    // The longest the panel waits for the bus to answer before it goes on without it.
    static constexpr std::chrono::milliseconds ConnectBound{2000};

    // Starts connecting at once. `address` empty: the user's session bus
    // (DBUS_SESSION_BUS_ADDRESS, else the bus socket in the user's runtime folder; never one
    // started for the panel). The first such one made is the program's own (shared()) until it
    // goes; one for a given address never is.
    explicit SessionBus(const QString& address = {},
                        std::chrono::milliseconds bound = ConnectBound, QObject* parent = nullptr);
    ~SessionBus() override;

    // The program's bus: the one the application made, or one made now for a program (a test)
    // that made none, living as long as the application object.
    static SessionBus& shared();

    // Whether the first attempt is over: connected, no bus there, or silent past the bound.
    bool isSettled() const;
    bool isConnected() const;
    // The connection, connected or not (Linux only: Windows declares no such thing).
    QDBusConnection connection() const;

    // Calls `then` (with `context` alive) once no attempt to connect is under way: at once when
    // connected; when an attempt runs, as it ends (within the bound). When the connection was
    // lost, or no bus was there, another attempt is made first. A bus found silent is not asked
    // again for this: it is asked now and then anyway.
    void whenSettled(QObject* context, std::function<void()> then);

signals:
    // The first attempt is over (once).
    void settled();
    // The bus is connected now, or no longer.
    void connectedChanged(bool connected);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quillon
