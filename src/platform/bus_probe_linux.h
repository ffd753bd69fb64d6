#pragma once
// Whether a D-Bus bus answers at all, asked without Qt D-Bus and within a bound. Qt connects to a
// bus in a thread of its own and waits there for the bus's greeting without a limit; a bus that
// accepts connections and never answers (a wedged or stopped dbus-daemon) would hold that thread,
// and with it every other call of Qt D-Bus in the program. So a bus is asked here first, on a
// socket of its own: the start of the authentication, which any bus answers at once. Linux only;
// it blocks, so it runs on a worker thread.

#include <QString>

#include <chrono>

namespace quillon {

enum class BusAnswer {
    Answers, // it answered the authentication's first line
    Absent,  // nothing listens there (no socket, refused), or the address is not one to dial
    Silent,  // it took the connection and said nothing within the bound
};

// `address` as in DBUS_SESSION_BUS_ADDRESS: the first of its `;`-separated entries that is a
// Unix socket (`unix:path=` or `unix:abstract=`) is asked. An address of another kind (tcp:) is
// taken to answer: it is left to Qt as before.
BusAnswer askBus(const QString& address, std::chrono::milliseconds bound);

} // namespace quillon
