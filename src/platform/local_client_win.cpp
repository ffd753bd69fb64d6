#include "platform/handle_win.h"
#include "platform/local_socket_limits.h"
#include "platform/local_socket_win.h"
#include "platform/process_user_win.h"

#include <algorithm>
#include <vector>

// The client: blocking calls, each with its deadline, for a process with nothing else to do. Each
// is one overlapped operation waited on until its end or the deadline, then cancelled.

namespace quillon {
namespace {

using namespace local_socket;

DWORD waitMs(QDeadlineTimer deadline)
{
    const qint64 remaining = deadline.remainingTime(); // -1: forever
    return remaining < 0 ? INFINITE : DWORD(std::min<qint64>(remaining, INFINITE - 1));
}

// How one operation ended: the bytes it moved, or the error that ended it.
struct Outcome
{
    bool done = false;
    DWORD moved = 0;
    DWORD error = ERROR_SUCCESS;
};

// Waits for the operation `started` until the deadline, then cancels it.
Outcome finish(HANDLE pipe, PendingIo& io, BOOL started, QDeadlineTimer deadline)
{
    if (!started && ::GetLastError() != ERROR_IO_PENDING)
        return {false, 0, ::GetLastError()};
    io.running = true;
    if (::WaitForSingleObject(io.event(), waitMs(deadline)) != WAIT_OBJECT_0)
        io.cancel(pipe); // what it moved before the cancel still counts
    Outcome outcome;
    outcome.done = ::GetOverlappedResult(pipe, io.overlapped(), &outcome.moved, FALSE);
    if (!outcome.done)
        outcome.error = ::GetLastError();
    io.running = false;
    return outcome;
}

// The pipe's server runs as the user this process runs as. The pipe's name is made from the
// user's name and session, which another user of the machine can make first: an answer from
// such a server would be believed, and a --quit swallowed.
bool servedByThisUser(HANDLE pipe)
{
    ULONG serverPid = 0;
    if (!::GetNamedPipeServerProcessId(pipe, &serverPid))
        return false;
    const Handle server(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, serverPid));
    if (!server)
        return false;
    const std::vector<BYTE> ours = processUser(::GetCurrentProcess());
    return !ours.empty() && processUser(server.get()) == ours;
}

bool isEnd(DWORD error)
{
    return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED ||
           error == ERROR_NO_DATA;
}

} // namespace

struct LocalClient::Private
{
    HANDLE pipe = INVALID_HANDLE_VALUE;
    PendingIo io;
    bool closed = false; // the listener's end has closed
};

LocalClient::LocalClient() : d_(std::make_unique<Private>()) {}

LocalClient::~LocalClient()
{
    if (d_->pipe != INVALID_HANDLE_VALUE)
        ::CloseHandle(d_->pipe);
}

bool LocalClient::connectTo(const QString& name, QDeadlineTimer deadline)
{
    const auto path = pipePathOf(name);
    if (!std::holds_alternative<std::wstring>(path))
        return false;
    const std::wstring& pipe = std::get<std::wstring>(path);
    for (;;) {
        // Identification only: whoever holds the pipe may learn who asks, never act as them.
        d_->pipe = ::CreateFileW(
            pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (d_->pipe != INVALID_HANDLE_VALUE && servedByThisUser(d_->pipe))
            return true;
        if (d_->pipe != INVALID_HANDLE_VALUE) {
            ::CloseHandle(d_->pipe);
            d_->pipe = INVALID_HANDLE_VALUE;
            return false; // another user's: nobody to talk to
        }
        // Busy: every instance taken, the next one not made yet.
        if (::GetLastError() != ERROR_PIPE_BUSY || deadline.hasExpired())
            return false;
        ::WaitNamedPipeW(pipe.c_str(), std::max<DWORD>(1, std::min<DWORD>(waitMs(deadline), 100)));
    }
}

bool LocalClient::writeAll(QByteArrayView bytes, QDeadlineTimer deadline)
{
    if (d_->pipe == INVALID_HANDLE_VALUE || d_->closed)
        return false;
    while (!bytes.isEmpty()) {
        const BOOL started =
            ::WriteFile(d_->pipe, bytes.data(), DWORD(bytes.size()), nullptr, d_->io.overlapped());
        const Outcome outcome = finish(d_->pipe, d_->io, started, deadline);
        if (!outcome.done)
            return false;
        bytes = bytes.sliced(qsizetype(outcome.moved));
    }
    return true;
}

QByteArray LocalClient::readSome(qsizetype maxBytes, QDeadlineTimer deadline)
{
    if (d_->pipe == INVALID_HANDLE_VALUE || d_->closed || maxBytes <= 0)
        return {};
    QByteArray bytes(maxBytes, Qt::Uninitialized);
    const BOOL started =
        ::ReadFile(d_->pipe, bytes.data(), DWORD(maxBytes), nullptr, d_->io.overlapped());
    const Outcome outcome = finish(d_->pipe, d_->io, started, deadline);
    d_->closed = isEnd(outcome.error);
    bytes.truncate(outcome.done ? qsizetype(outcome.moved) : 0);
    return bytes;
}

bool LocalClient::waitForClose(QDeadlineTimer deadline)
{
    while (d_->pipe != INVALID_HANDLE_VALUE && !d_->closed) {
        char dropped[ChunkBytes];
        const BOOL started =
            ::ReadFile(d_->pipe, dropped, sizeof dropped, nullptr, d_->io.overlapped());
        const Outcome outcome = finish(d_->pipe, d_->io, started, deadline);
        if (outcome.done)
            continue;
        if (outcome.error == ERROR_OPERATION_ABORTED)
            return false;  // the deadline came first
        d_->closed = true; // an end, or an error that ends it all the same
    }
    return true;
}

} // namespace quillon
