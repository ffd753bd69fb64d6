#pragma once
// One case of this test program run again in a process of its own, inside new PID, network and
// mount namespaces (`unshare`): what it starts there, and what it mounts, cannot meet anyone
// else's on this machine, and all of it ends with the namespace's first process. Linux, as root.

#include <QProcessEnvironment>
#include <QString>

namespace quillon::test {

struct NamespacedOutcome
{
    enum class Result { Passed, Failed, Skipped };
    Result result = Result::Failed;
    // The skip's reason; for a failure, what failed. The run's output goes to standard output.
    QString detail;
};

// Why this machine cannot run a case so (not root, no unshare), or nothing when it can.
QString whyNoPrivateNamespaces();

// Runs the case `fullName` ("Suite.Case") of this program so, with `extra` added to its
// environment, its output passed on to this program's; a run still going after `boundMs` is
// killed (and counts as failed). A skip inside is a skip here, with the reason the case wrote
// to the file named by SkipReasonVariable.
NamespacedOutcome runCaseInPrivateNamespaces(const QString& fullName,
                                             const QProcessEnvironment& extra, int boundMs);

// Where the case inside writes why it skipped.
inline constexpr char SkipReasonVariable[] = "QUILLON_TEST_SKIP_REASON_FILE";

} // namespace quillon::test
