#pragma once
// What the Windows process tests share: an application folder whose path holds a blank, an
// apostrophe and letters outside ASCII, copies of the probe child under the names a test needs,
// and waits with deadlines.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <windows.h>

#include <gtest/gtest.h>

namespace quillon::test {

constexpr int DeadlineMs = 60000;

// Polls `condition` until it holds or the deadline passes; the last answer counts.
template <class Condition> bool waitFor(Condition condition, int deadlineMs = DeadlineMs)
{
    QDeadlineTimer deadline(deadlineMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}

// What the probe child reported about itself.
struct ProbeReport
{
    QString workingFolder;
    qint64 pid = 0;
    int arguments = -1;
};

class AwkwardFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        folder_ =
            root_.path() + QStringLiteral("/Quillon's bot f\u00f6lder \u00e9t\u00e9 \u6d4b\u8bd5");
        ASSERT_TRUE(QDir().mkpath(folder_));
        setProbeExit({});
    }

    void TearDown() override
    {
        // Whatever a test left running ends here, so a failure never leaves probes behind.
        for (const HANDLE process : started_) {
            TerminateProcess(process, 0);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    }

    // A copy of the probe at `relativePath` inside the folder; its full path.
    QString placeProbe(const QString& relativePath)
    {
        const QString target = folder_ + QLatin1Char('/') + relativePath;
        QDir().mkpath(QFileInfo(target).absolutePath());
        const QString probe =
            QCoreApplication::applicationDirPath() + QStringLiteral("/quillon_probe.exe");
        EXPECT_TRUE(QFile::copy(probe, target)) << qPrintable(probe);
        return target;
    }

    // Where the next probe started writes its report (inherited through the environment).
    QString expectReportIn(const QString& name)
    {
        const QString file = QDir::toNativeSeparators(root_.path() + QLatin1Char('/') + name);
        SetEnvironmentVariableW(L"QUILLON_PROBE_REPORT",
                                reinterpret_cast<const wchar_t*>(file.utf16()));
        return file;
    }

    // The exit code the next probe ends with; nothing: it waits to be killed.
    static void setProbeExit(const QString& code)
    {
        SetEnvironmentVariableW(L"QUILLON_PROBE_EXIT",
                                code.isEmpty() ? nullptr
                                               : reinterpret_cast<const wchar_t*>(code.utf16()));
    }

    static std::optional<ProbeReport> readReport(const QString& file)
    {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QList<QByteArray> lines = in.readAll().split('\n');
        if (lines.size() < 3)
            return std::nullopt;
        return ProbeReport{QString::fromUtf8(lines[0]), lines[1].toLongLong(), lines[2].toInt()};
    }

    ProbeReport waitForReport(const QString& file)
    {
        std::optional<ProbeReport> report;
        EXPECT_TRUE(waitFor([&] { return (report = readReport(file)).has_value(); }))
            << "no report in " << qPrintable(file);
        return report.value_or(ProbeReport{});
    }

    // Keeps a handle on `pid` (so the test can see it end) and ends it at tear-down if needed.
    HANDLE hold(qint64 pid)
    {
        const HANDLE process =
            OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                        static_cast<DWORD>(pid));
        EXPECT_NE(process, nullptr) << "pid " << pid;
        if (process)
            started_.push_back(process);
        return process;
    }

    static bool hasEnded(HANDLE process)
    {
        return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    }

    QString nativeFolder() const { return QDir::toNativeSeparators(folder_); }

    QTemporaryDir root_;
    QString folder_;
    std::vector<HANDLE> started_;
};

} // namespace quillon::test
