#pragma once
// What the Windows files of the local socket share: the pipe's path, one overlapped operation
// with the event that tells its end, and an accepted connection's state, which the listener makes
// and the connection drives.

#include "platform/local_socket.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <variant>

#include <windows.h>

class QWinEventNotifier;

namespace quillon {
namespace local_socket {

// The pipe's path for `name` (\\.\pipe\ before it), or why there is none. A name too long for a
// pipe is refused, never cut: a cut one would be another pipe.
std::variant<std::wstring, QString> pipePathOf(const QString& name);

// One read, write or wait for a client at a time on a pipe opened for overlapped I/O.
class PendingIo
{
public:
    PendingIo();
    ~PendingIo();
    PendingIo(const PendingIo&) = delete;
    PendingIo& operator=(const PendingIo&) = delete;

    OVERLAPPED* overlapped() { return &overlapped_; }
    // Set when the operation ends, however; reset by the one who handles the end.
    HANDLE event() const { return overlapped_.hEvent; }
    // The operation's outcome once it has ended: the bytes it moved, false on failure (and
    // GetLastError() says which).
    bool result(HANDLE pipe, DWORD* moved);
    // Cancels the operation, if it still runs, and waits for its end: its buffer may go after.
    void cancel(HANDLE pipe);

    bool running = false;

private:
    OVERLAPPED overlapped_{};
};

} // namespace local_socket

// An accepted connection: its end of the pipe, one read and one write at a time, each ended by
// its event.
struct LocalConnection::Private
{
    LocalConnection* q = nullptr;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    local_socket::PendingIo reading;
    local_socket::PendingIo writing;
    QWinEventNotifier* readDone = nullptr;
    QWinEventNotifier* writeDone = nullptr;
    QByteArray chunk;    // what the running read fills
    QByteArray inFlight; // what the running write sends; untouched until it ends
    QByteArray received;
    QByteArray unsent;
    bool closeWhenSent = false;

    // Starts the next read, unless one runs or the buffer is full.
    void startRead();
    void readEnded();
    // Starts a write of what waits to go out, unless one runs.
    void startWrite();
    void writeEnded();
    void close();
};

} // namespace quillon
