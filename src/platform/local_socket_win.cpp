/*
 * Builds pipe paths and keeps the books of one overlapped operation. Whoever starts the operation
 * sets `running`; it is cleared here, by result() once the event has told the end, or by cancel()
 * when the end is not awaited.
 */
#include "platform/local_socket_win.h"

namespace quillon::local_socket {

namespace {

// The longest path CreateNamedPipe takes, \\.\pipe\ included.
constexpr qsizetype LongestPipePath = 256;

} // namespace

std::variant<std::wstring, QString> pipePathOf(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("a pipe needs a name");
    if (name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return QStringLiteral("a pipe's name cannot hold a backslash or a NUL character");
    const QString path = QStringLiteral("\\\\.\\pipe\\") + name;
    // The prefix counts too: it is 9 characters, so a name of 247 passes and one of 248 is
    // refused.
    if (path.size() > LongestPipePath)
        return QStringLiteral("the pipe %1 is %2 characters long; a pipe's path holds at most %3")
            .arg(path)
            .arg(path.size())
            .arg(LongestPipePath);
    return path.toStdWString();
}

PendingIo::PendingIo()
{
    // Manual reset: the event stays set until its end is handled, so no end goes unseen.
    overlapped_.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

PendingIo::~PendingIo()
{
    if (overlapped_.hEvent)
        ::CloseHandle(overlapped_.hEvent);
}

// Does not wait (the last FALSE), so call it only after the event is set.
bool PendingIo::result(HANDLE pipe, DWORD* moved)
{
    running = false;
    return ::GetOverlappedResult(pipe, &overlapped_, moved, FALSE);
}

void PendingIo::cancel(HANDLE pipe)
{
    if (!running)
        return;
    running = false;
    ::CancelIoEx(pipe, &overlapped_);
    // CancelIoEx only asks. Until this wait returns, the system may still use the buffer and the
    // OVERLAPPED.
    DWORD moved = 0;
    ::GetOverlappedResult(pipe, &overlapped_, &moved, TRUE);
    ::ResetEvent(overlapped_.hEvent);
}

} // namespace quillon::local_socket
