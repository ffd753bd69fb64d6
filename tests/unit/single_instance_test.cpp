// One panel per user: the lock is held against a second panel, and a lock that a killed panel
// left under the id this process now has is taken over.
#include "launch/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QSysInfo>

#include <gtest/gtest.h>

namespace quillon {
namespace {

const QString LockName = QStringLiteral("single-instance-test.lock");

QString lockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return (folder.isEmpty() ? QDir::tempPath() : folder) + QLatin1Char('/') + LockName;
}

TEST(SingleInstanceTest, TakesOverALockLeftUnderThisProcesssId)
{
    // What QLockFile writes: the id, the program's name and the host, one per line.
    QFile left(lockPath());
    ASSERT_TRUE(left.open(QIODevice::WriteOnly | QIODevice::Truncate));
    left.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
               QCoreApplication::applicationName().toUtf8() + '\n' +
               QSysInfo::machineHostName().toUtf8() + '\n');
    left.close();

    SingleInstance panel(LockName);
    EXPECT_TRUE(panel.tryAcquire()) << "a dead panel's lock under our id kept us out";

    // Held now: a second instance is refused, even though the lock names this very process.
    SingleInstance second(LockName);
    EXPECT_FALSE(second.tryAcquire());
}

} // namespace
} // namespace quillon
