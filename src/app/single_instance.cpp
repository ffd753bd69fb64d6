#include "app/single_instance.h"

#include <QDir>
#include <QStandardPaths>

namespace quillon {
namespace {

QString lockFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

} // namespace

SingleInstance::SingleInstance(const QString& lockName)
    : lock_(lockFolder() + QLatin1Char('/') + lockName)
{
    // Age alone never makes a lock stale: a panel runs for weeks. A lock is stale when the
    // process that wrote it is gone, which QLockFile checks itself.
    lock_.setStaleLockTime(0);
}

bool SingleInstance::tryAcquire()
{
    return lock_.tryLock(0);
}

} // namespace quillon
