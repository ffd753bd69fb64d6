// One panel per user on Windows: a named mutex in the session's namespace. Whoever holds it keeps
// a second panel out; once its handle is gone, as when the system closes a killed panel's
// handles, the next panel gets in at once, with nothing stale to judge. (Killing the real panel
// with taskkill /f is tests/windows/e2e/packages_under_wine.sh.)
#include "launch/single_instance.h"

#include "base/program_info.h"

#include <QCoreApplication>

#include <windows.h>

#include <gtest/gtest.h>

namespace quillon {
namespace {

// A name of this test process's own, so that no panel running beside the tests is disturbed.
QString testLockName(const char* which)
{
    return QStringLiteral("single-instance-test-%1-%2.lock")
        .arg(QCoreApplication::applicationPid())
        .arg(QLatin1String(which));
}

// The mutex as another panel of the session holds it.
HANDLE holdAsAnotherPanel(const QString& lockName)
{
    const QString name = QStringLiteral("Local\\%1.%2").arg(QLatin1String(ApplicationId), lockName);
    return CreateMutexW(nullptr, FALSE, reinterpret_cast<const wchar_t*>(name.utf16()));
}

TEST(SingleInstanceWindowsTest, KeepsASecondPanelOutWhileTheFirstLives)
{
    const QString name = testLockName("lives");
    auto first = std::make_unique<SingleInstance>(name);
    ASSERT_TRUE(first->tryAcquire());
    EXPECT_TRUE(first->tryAcquire()) << "asking again must not lose the lock";

    SingleInstance second(name);
    EXPECT_FALSE(second.tryAcquire());

    first.reset(); // the first panel ends
    SingleInstance third(name);
    EXPECT_TRUE(third.tryAcquire()) << "the lock outlived the panel that held it";
}

TEST(SingleInstanceWindowsTest, LetsTheNextPanelInOnceTheHoldersHandleIsGone)
{
    const QString name = testLockName("handle");
    const HANDLE other = holdAsAnotherPanel(name);
    ASSERT_NE(other, nullptr);
    {
        SingleInstance refused(name);
        EXPECT_FALSE(refused.tryAcquire()) << "the mutex of another panel was not seen";
    }
    CloseHandle(other); // what the system does with a killed panel's handles
    SingleInstance next(name);
    EXPECT_TRUE(next.tryAcquire());
}

TEST(SingleInstanceWindowsTest, ARefusedPanelLeavesNothingBehind)
{
    // A second panel that was refused must not keep the mutex alive once the first is gone.
    const QString name = testLockName("refused");
    auto first = std::make_unique<SingleInstance>(name);
    ASSERT_TRUE(first->tryAcquire());
    SingleInstance refused(name);
    ASSERT_FALSE(refused.tryAcquire());
    first.reset();
    SingleInstance next(name);
    EXPECT_TRUE(next.tryAcquire()) << "the refused panel's handle kept the mutex alive";
}

} // namespace
} // namespace quillon
