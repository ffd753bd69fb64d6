/*
 * Runs one gtest case in a child copy of this program under unshare and turns what the child
 * leaves behind into a single outcome. The child writes a JSON report and, if it skips, a reason
 * file, both in a temporary folder that lives as long as the call. A pass or a skip needs two
 * witnesses that agree: a clean exit status, handed back through the shell and unshare, and an
 * entry for exactly this case in the report. Everything else counts as failed.
 */
#include "private_namespace_run.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>
#include <unistd.h>

namespace quillon::test {
namespace {

// The namespace's first process: the loopback up, then the case, whose status it passes on. Not
// the case itself, which would then be the namespace's init and deaf to signals it does not
// handle.
const QString NamespaceInit =
    QStringLiteral("if command -v ip >/dev/null; then ip link set lo up || exit 1; fi\n"
                   "\"$@\"\n"
                   "status=$?\n"
                   "exit $status\n");

// The case's result in gtest's JSON report: "COMPLETED" or "SKIPPED" with its failures, if any.
struct Reported
{
    bool found = false;
    bool skipped = false;
    QStringList failures;
};

// A report that is absent, cut short or of another shape gives `found` false, so the caller has
// one path for a run that died before it could report.
Reported readReport(const QString& path, const QString& fullName)
{
    Reported reported;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return reported;
    // The last argument turns exceptions off: broken JSON comes back as a discarded value, tested
    // next, instead of throwing.
    const auto report = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (report.is_discarded() || !report.contains("testsuites"))
        return reported;
    for (const auto& suite : report["testsuites"]) {
        for (const auto& test : suite.value("testsuite", nlohmann::json::array())) {
            // Joined the way the filter spells it: suite "Suite" and test "Case" match
            // "Suite.Case".
            const QString name = QString::fromStdString(suite.value("name", std::string()) + '.' +
                                                        test.value("name", std::string()));
            if (name != fullName)
                continue;
            reported.found = true;
            reported.skipped = test.value("result", std::string()) == "SKIPPED";
            for (const auto& failure : test.value("failures", nlohmann::json::array()))
                reported.failures << QString::fromStdString(
                    failure.value("failure", std::string()));
        }
    }
    return reported;
}

} // namespace

QString whyNoPrivateNamespaces()
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root, for namespaces, mounts and cgroups of its own");
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        return QStringLiteral("needs unshare (util-linux)");
    return {};
}

NamespacedOutcome runCaseInPrivateNamespaces(const QString& fullName,
                                             const QProcessEnvironment& extra, int boundMs)
{
    // Starts as Failed, so only the two early returns for a skip and a pass below change the
    // result.
    NamespacedOutcome outcome;
    QTemporaryDir results;
    const QString report = results.filePath(QStringLiteral("report.json"));
    const QString skipReason = results.filePath(QStringLiteral("skip-reason.txt"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : extra.keys())
        environment.insert(name, extra.value(name));
    // Set after `extra` is copied in, so that nothing in there can point the case at a file other
    // than the one read back below.
    environment.insert(QLatin1String(SkipReasonVariable), skipReason);
    QProcess run;
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    // A test program killed from outside (ctest's time-out) takes the namespace with it:
    // unshare's death kills the namespace's first process (--kill-child), and that one's the
    // rest.
    run.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // --fork is needed because unshare itself stays in the old PID namespace and only its child
    // enters the new one; --mount-proc makes /proc show that one. The word after the script
    // becomes the shell's $0, which leaves "$@" as this program and its gtest options.
    QStringList arguments{QStringLiteral("--pid"),
                          QStringLiteral("--net"),
                          QStringLiteral("--mount"),
                          QStringLiteral("--fork"),
                          QStringLiteral("--mount-proc"),
                          QStringLiteral("--kill-child"),
                          QStringLiteral("--"),
                          QStringLiteral("/bin/sh"),
                          QStringLiteral("-c"),
                          NamespaceInit,
                          QStringLiteral("namespace-init"),
                          QCoreApplication::applicationFilePath(),
                          QStringLiteral("--gtest_filter=") + fullName,
                          QStringLiteral("--gtest_output=json:") + report};
    // The child parses its own flags: a DISABLED_ case run here on request would otherwise not run
    // there and be reported as missing.
    if (GTEST_FLAG_GET(also_run_disabled_tests))
        arguments << QStringLiteral("--gtest_also_run_disabled_tests");
    run.start(QStringLiteral("unshare"), arguments);
    if (!run.waitForStarted()) {
        outcome.detail = QStringLiteral("unshare did not start: ") + run.errorString();
        return outcome;
    }
    const bool finished = run.waitForFinished(boundMs);
    if (!finished) {
        // The second wait reaps unshare, so that the output and the exit status read below are
        // those of an ended process.
        run.kill();
        run.waitForFinished();
    }
    // Shown whatever the outcome: what the case and the panel said inside.
    const QByteArray output = run.readAll();
    std::fwrite(output.constData(), 1, static_cast<size_t>(output.size()), stdout);
    std::fflush(stdout);
    const Reported reported = readReport(report, fullName);
    const bool exitedWell =
        finished && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;

    // Tested before the pass: a skipped case also exits with 0 and has no failures, so the next
    // condition would take it for passed.
    if (exitedWell && reported.found && reported.skipped) {
        QFile reason(skipReason);
        outcome.result = NamespacedOutcome::Result::Skipped;
        outcome.detail = reason.open(QIODevice::ReadOnly) ? QString::fromUtf8(reason.readAll())
                                                          : QStringLiteral("skipped inside");
        return outcome;
    }
    if (exitedWell && reported.found && reported.failures.isEmpty()) {
        outcome.result = NamespacedOutcome::Result::Passed;
        return outcome;
    }
    QString why;
    // The hang comes first, since a killed run usually has no report either and would be described
    // as that. An exit of -1 in the text stands for a run ended by a signal.
    if (!finished)
        why = QStringLiteral("the run hung: killed after %1 ms").arg(boundMs);
    else if (!reported.found)
        why = QStringLiteral("the run reported nothing of %1 (exit %2)")
                  .arg(fullName)
                  .arg(run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1);
    else
        why = reported.failures.join(QStringLiteral("\n"));
    outcome.detail = why + QStringLiteral("\n(the run's whole output is above)");
    return outcome;
}

} // namespace quillon::test
