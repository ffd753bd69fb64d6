#include "launch/single_instance.h"

#include "base/program_info.h"

#include <windows.h>

namespace quillon {

// A named mutex rather than a file: the system releases it the moment its process ends, killed
// or with the session, so nothing stale is ever left to judge. Local\ is the session's own
// namespace: another user's panel, in another session, has a mutex of its own.
class SingleInstance::Lock final
{
public:
    // Kernel object names take no backslash past the namespace's own.
    explicit Lock(QString lockName)
        : name(QStringLiteral("Local\\%1.%2")
                   .arg(QLatin1String(ApplicationId),
                        lockName.replace(QLatin1Char('\\'), QLatin1Char('_'))))
    {
    }
    ~Lock()
    {
        if (handle)
            CloseHandle(handle);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    const QString name;
    HANDLE handle = nullptr;
};

SingleInstance::SingleInstance(const QString& lockName) : lock_(std::make_unique<Lock>(lockName)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::tryAcquire()
{
    if (lock_->handle)
        return true;
    // The mutex is never waited on: its existence is the lock. Creating it when it exists opens
    // the existing one and says so; that handle is closed again, so only the first panel keeps
    // the mutex alive.
    const HANDLE handle =
        CreateMutexW(nullptr, FALSE, reinterpret_cast<const wchar_t*>(lock_->name.utf16()));
    if (!handle)
        return false;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        return false;
    }
    lock_->handle = handle;
    return true;
}

qint64 lockHolderPid(const QString&)
{
    return 0; // a mutex does not name its creator
}

} // namespace quillon
