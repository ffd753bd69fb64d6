/*
 * A case passes through here twice, in two processes. In the first the cgroups variable is unset:
 * the machine is checked, the cgroups are made, the program is started again for this one case,
 * and its outcome is restated as gtest's own. In the second the variable is set, and the body runs
 * against a live manager.
 */
#include "with_real_user_manager.h"

#include "manager_cgroups.h"
#include "private_namespace_run.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace quillon::test {
namespace {

// Set for the run inside: the cgroups it joins, and the mount namespace it must not be in.
constexpr char CgroupsVariable[] = "QUILLON_TEST_USER_MANAGER_CGROUPS";
constexpr char OutsideMountVariable[] = "QUILLON_TEST_OUTSIDE_MOUNT_NAMESPACE";

// A case takes seconds (a stop's grace, a frozen manager's time-outs); this is a hang detector,
// below ctest's own limit for the case so that the cgroups are still removed.
constexpr int CaseBoundMs = 100000;

// Only valid while a test is running; outside one gtest has no current test and returns null.
QString currentCase()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') +
           QString::fromLatin1(info->name());
}

QString mountNamespace()
{
    return QFileInfo(QStringLiteral("/proc/self/ns/mnt")).symLinkTarget();
}

void tellWhySkipped(const QString& why)
{
    QFile file(QString::fromLocal8Bit(qgetenv(SkipReasonVariable)));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(why.toUtf8());
}

void runInside(const QString& cgroups, const UserManagerOptions& options,
               const std::function<void(RealUserManager&)>& body)
{
    RealUserManager manager(cgroups, QString::fromLocal8Bit(qgetenv(OutsideMountVariable)),
                            options);
    if (!manager.running()) {
        // Written before the skip, because GTEST_SKIP returns from the function.
        tellWhySkipped(manager.whyNot());
        GTEST_SKIP() << manager.whyNot().toStdString();
    }
    body(manager);
}

} // namespace

void withRealUserManager(const UserManagerOptions& options,
                         const std::function<void(RealUserManager&)>& body)
{
    // Has to come before everything else: the run inside would otherwise start yet another run of
    // itself.
    const QString inside = QString::fromLocal8Bit(qgetenv(CgroupsVariable));
    if (!inside.isEmpty()) {
        runInside(inside, options, body);
        return;
    }
    QString why = whyNoPrivateNamespaces();
    if (why.isEmpty())
        why = RealUserManager::whyNotInstalled();
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // Made after the checks that need nothing undone, so a skip up to here leaves nothing on the
    // machine.
    std::optional<ManagerCgroups> cgroups = ManagerCgroups::make(&why);
    if (!cgroups)
        GTEST_SKIP() << why.toStdString();

    QProcessEnvironment extra;
    extra.insert(QLatin1String(CgroupsVariable), cgroups->name());
    // Read in this process, since inside the same link already names the new namespace.
    extra.insert(QLatin1String(OutsideMountVariable), mountNamespace());
    const NamespacedOutcome outcome = runCaseInPrivateNamespaces(currentCase(), extra, CaseBoundMs);
    // Before the outcome is looked at, as the branches below return. Leftovers fail the case even
    // if the run itself passed.
    const QStringList left = cgroups->remove();
    EXPECT_TRUE(left.isEmpty()) << "cgroups left behind: "
                                << left.join(QLatin1Char(' ')).toStdString();
    switch (outcome.result) {
    case NamespacedOutcome::Result::Passed:
        return;
    case NamespacedOutcome::Result::Skipped:
        // Returns, so it does not fall through into the failure.
        GTEST_SKIP() << outcome.detail.toStdString();
    case NamespacedOutcome::Result::Failed:
        ADD_FAILURE() << outcome.detail.toStdString();
        return;
    }
}

} // namespace quillon::test
