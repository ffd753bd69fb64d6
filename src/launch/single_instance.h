#pragma once
// One running panel per user.

#include <QString>

#include <memory>

namespace quillon {

// Holds the user's panel lock for as long as it lives. A lock left by a panel that was killed,
// or by a session that ended, never keeps the next panel out.
//
// POSIX: a lock file in the user's runtime folder, taken over at once when its process is gone.
// Windows: a named mutex in the session's namespace, which the system releases when its process
// dies, however it dies.
// The lock's name in the user's runtime folder (POSIX) or the session's namespace (Windows).
inline constexpr char PanelLockName[] = "quillon-control.lock";

class SingleInstance final
{
public:
    explicit SingleInstance(const QString& lockName = QLatin1String(PanelLockName));
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process now holds the lock; false when another panel of the user runs.
    bool tryAcquire();

private:
    class Lock; // the platform's own, in single_instance_posix.cpp or single_instance_win.cpp
    std::unique_ptr<Lock> lock_;
};

// The process id of the panel that holds the user's lock, as far as this system tells it; 0 when
// none holds it or the system does not say (Windows).
qint64 lockHolderPid(const QString& lockName = QLatin1String(PanelLockName));

} // namespace quillon
