#include "launch/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <QSysInfo>

namespace quillon {
namespace {

QString lockFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

// Whether a lock of this process is held: a lock naming this process's id is then really ours.
bool holdingALock = false;

} // namespace

class SingleInstance::Lock final
{
public:
    explicit Lock(const QString& path) : file(path) {}
    QLockFile file;
};

SingleInstance::SingleInstance(const QString& lockName)
    : lock_(std::make_unique<Lock>(lockFolder() + QLatin1Char('/') + lockName))
{
    // Age alone never makes a lock stale: a panel runs for weeks. A lock is stale when the
    // process that wrote it is gone, which QLockFile checks itself.
    lock_->file.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::tryAcquire()
{
    QLockFile& lock = lock_->file;
    if (!lock.tryLock(0)) {
        // QLockFile takes a lock for live when a process with the id written in it runs under
        // the same program name. A panel that was killed leaves its id behind, and a later panel
        // may be given that very id: that panel would take its own id for a rival and never
        // start. A lock naming this process, which holds none, is a dead panel's. (The runtime
        // folder is this machine's own, so the host written in the lock is this one's.)
        qint64 pid = 0;
        QString host;
        QString application;
        if (holdingALock || !lock.getLockInfo(&pid, &host, &application) ||
            pid != QCoreApplication::applicationPid() || host != QSysInfo::machineHostName() ||
            !lock.removeStaleLockFile() || !lock.tryLock(0))
            return false;
    }
    holdingALock = true;
    return true;
}

qint64 lockHolderPid(const QString& lockName)
{
    QLockFile lock(lockFolder() + QLatin1Char('/') + lockName);
    qint64 pid = 0;
    QString host;
    QString application;
    return lock.getLockInfo(&pid, &host, &application) ? pid : 0;
}

} // namespace quillon
