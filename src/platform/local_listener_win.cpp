#include "platform/local_socket_limits.h"
#include "platform/local_socket_win.h"

#include <QLoggingCategory>
#include <QSet>
#include <QTimer>
#include <QWinEventNotifier>

#include <algorithm>
#include <memory>

#include <sddl.h>

namespace quillon {
namespace {

Q_LOGGING_CATEGORY(lcSocket, "quillon.socket")

using namespace local_socket;

// What the pipe buffers each way; the connection's own buffer bounds what it keeps.
constexpr DWORD PipeBufferBytes = 4096;

struct LocalFreeDeleter
{
    void operator()(void* memory) const { ::LocalFree(memory); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalFreeDeleter>;

// A security descriptor whose list admits the user this process runs as and nobody else: not
// another user of the machine, not even an administrator's program.
SecurityDescriptor ownerOnly()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<char[]> user(new char[size]);
    const bool known = ::GetTokenInformation(token, TokenUser, user.get(), size, &size);
    ::CloseHandle(token);
    wchar_t* sid = nullptr;
    if (!known ||
        !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, &sid))
        return nullptr;
    // Protected (P): nothing inherited; one entry: all access (GA) for the user.
    const std::wstring text = L"D:P(A;;GA;;;" + std::wstring(sid) + L")";
    ::LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr))
        return nullptr;
    return SecurityDescriptor(descriptor);
}

} // namespace

// The listener: one instance of the pipe always waits for the next client; a client that
// connects gets it, and a new instance waits.

struct LocalListener::Private
{
    LocalListener* q = nullptr;
    std::wstring path;
    SecurityDescriptor security;
    HANDLE waiting = INVALID_HANDLE_VALUE; // the instance a client connects to next
    PendingIo connecting;
    bool connectedAtOnce = false; // a client came between making the instance and waiting
    QWinEventNotifier* incoming = nullptr;
    QSet<QObject*> open; // the connections not yet closed
    int backoffMs = 0;   // 0 while connections are taken as they come
    QTimer retry;

    // Makes an instance and waits on it; false when none can be made (GetLastError says why).
    bool waitForClient(bool first)
    {
        SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};
        // The first instance makes the name ours: if another process holds it, it fails, so a
        // squatter never gets our askers. Only this machine's processes are let in.
        const DWORD openMode =
            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
        const DWORD pipeMode =
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
        waiting = ::CreateNamedPipeW(path.c_str(), openMode, pipeMode, PIPE_UNLIMITED_INSTANCES,
                                     PipeBufferBytes, PipeBufferBytes, 0, &attributes);
        if (waiting == INVALID_HANDLE_VALUE)
            return false;
        connectedAtOnce = false;
        if (::ConnectNamedPipe(waiting, connecting.overlapped()) ||
            ::GetLastError() == ERROR_PIPE_CONNECTED) {
            connectedAtOnce = true;
            ::SetEvent(connecting.event());
        } else if (::GetLastError() != ERROR_IO_PENDING) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(std::exchange(waiting, INVALID_HANDLE_VALUE));
            ::SetLastError(error);
            return false;
        }
        connecting.running = true;
        return true;
    }

    void clientCame()
    {
        if (!connecting.running)
            return; // stopped after the event had come
        ::ResetEvent(connecting.event());
        DWORD unused = 0;
        const bool connected = connecting.result(waiting, &unused) || connectedAtOnce;
        const HANDLE pipe = std::exchange(waiting, INVALID_HANDLE_VALUE);
        if (!connected || open.size() >= MaxOpenConnections)
            ::CloseHandle(pipe); // closed at once: the asker sees the end of the connection
        else
            take(pipe);
        next();
    }

    void take(HANDLE pipe)
    {
        auto d = std::make_unique<LocalConnection::Private>();
        d->pipe = pipe;
        auto* made = new LocalConnection(std::move(d), q);
        open.insert(made);
        const auto forget = [this, made] { open.remove(made); };
        QObject::connect(made, &LocalConnection::disconnected, q, forget);
        QObject::connect(made, &QObject::destroyed, q, forget);
        emit q->connected(made);
    }

    // The next instance; when none can be made, waits a while and tries again, said once
    // however long it lasts.
    void next()
    {
        if (path.empty())
            return;
        if (waitForClient(false)) {
            if (backoffMs > 0)
                qCInfo(lcSocket) << "taking connections again";
            backoffMs = 0;
            return;
        }
        if (backoffMs == 0)
            qCWarning(lcSocket).noquote() << "cannot take a connection:" << qt_error_string()
                                          << "- waiting a moment and trying again";
        backoffMs = backoffMs == 0 ? FirstBackoffMs : std::min(2 * backoffMs, LongestBackoffMs);
        retry.start(backoffMs);
    }

    void stop()
    {
        retry.stop();
        backoffMs = 0;
        path.clear();
        if (waiting != INVALID_HANDLE_VALUE) {
            connecting.cancel(waiting);
            ::CloseHandle(std::exchange(waiting, INVALID_HANDLE_VALUE));
        }
    }
};

LocalListener::LocalListener(QObject* parent) : QObject(parent), d_(std::make_unique<Private>())
{
    d_->q = this;
    d_->retry.setSingleShot(true);
    connect(&d_->retry, &QTimer::timeout, this, [this] { d_->next(); });
    d_->incoming = new QWinEventNotifier(d_->connecting.event(), this);
    connect(d_->incoming, &QWinEventNotifier::activated, this, [this] { d_->clientCame(); });
}

LocalListener::~LocalListener()
{
    d_->stop();
}

std::optional<QString> LocalListener::listen(const QString& name)
{
    d_->stop();
    const auto path = pipePathOf(name);
    if (const auto* why = std::get_if<QString>(&path))
        return *why;
    d_->security = ownerOnly();
    if (!d_->security)
        return QStringLiteral("cannot make the pipe reachable by this user alone: %1")
            .arg(qt_error_string());
    d_->path = std::get<std::wstring>(path);
    // The first-instance flag refuses a name already held, but not under every Windows API
    // (wine makes the instance all the same): a pipe that answers or is busy is held already.
    if (::WaitNamedPipeW(d_->path.c_str(), 1) || ::GetLastError() != ERROR_FILE_NOT_FOUND) {
        d_->path.clear();
        return QStringLiteral("another process holds the pipe %1 already").arg(name);
    }
    if (d_->waitForClient(true))
        return std::nullopt;
    const DWORD error = ::GetLastError();
    d_->path.clear();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY)
        return QStringLiteral("another process holds the pipe %1 already").arg(name);
    return QStringLiteral("cannot make the pipe %1: %2").arg(name, qt_error_string(int(error)));
}

} // namespace quillon
