// The real program's command line: what it writes, its exit code, and that it leaves no lock and
// no process behind. A good folder runs the panel there (its conf.ini starts the folder's bot).
// Every other case runs while another panel holds the lock: the command line is read before the
// lock is tried, so the answer comes all the same and the other panel's lock stays its own.
#include "base/program_info.h"

#include "wait_until.h"

#include <QCoreApplication>

#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>

#include <gtest/gtest.h>

namespace quillon {
namespace {

// The processes whose working directory is `folder`: a bot the program started there.
QStringList processesIn(const QString& folder)
{
    QStringList found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : pids) {
        if (QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget() == folder)
            found << pid;
    }
    return found;
}

struct ProgramCase
{
    const char* name;
    // The arguments; {app}, {file} and {missing} stand for the fixture's paths.
    QStringList arguments;
    int exitCode;
    QString standardOutput; // must contain
    QString standardError;  // exactly, after the same replacements
    bool runsThePanel = false;
};

void PrintTo(const ProgramCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProgramCommandLine : public ::testing::TestWithParam<ProgramCase>
{
protected:
    void SetUp() override
    {
        // The lock goes to a runtime folder of this case's own, so its absence can be checked.
        runtime_ = root_.path() + QStringLiteral("/runtime");
        ASSERT_TRUE(QDir().mkdir(runtime_));
        QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A bot that notes where it was started and ends at once.
        app_ = root_.path() + QStringLiteral("/app 'x'");
        ASSERT_TRUE(QDir().mkdir(app_));
        write(QStringLiteral("conf.ini"), "[quillon]\nAutostrat=1\n");
        write(QStringLiteral("Bot"), "#!/bin/sh\npwd > started-in.txt\n");
        QFile::setPermissions(app_ + QStringLiteral("/Bot"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void write(const QString& name, const QByteArray& content) const
    {
        QFile file(app_ + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QString filled(QString text) const
    {
        return text.replace(QLatin1String("{app}"), app_)
            .replace(QLatin1String("{file}"), app_ + QStringLiteral("/conf.ini"))
            .replace(QLatin1String("{missing}"), root_.path() + QStringLiteral("/no such folder"));
    }

    QString lockPath() const { return runtime_ + QStringLiteral("/quillon-control.lock"); }
    bool lockTaken() const { return QFileInfo::exists(lockPath()); }

    QTemporaryDir root_;
    QString runtime_;
    QString app_;
};

TEST_P(ProgramCommandLine, AnswersAndLeavesNothingBehind)
{
    const ProgramCase& c = GetParam();
    QStringList arguments;
    for (const QString& argument : c.arguments)
        arguments << filled(argument);

    // Stands for another panel of the user, except where this one is to run.
    QLockFile otherPanel(lockPath());
    if (!c.runsThePanel) {
        ASSERT_TRUE(otherPanel.tryLock(0));
    }

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    // Relative folders are taken from here.
    program.setWorkingDirectory(root_.path());
    program.start(QStringLiteral(QUILLON_PROGRAM_PATH), arguments);
    ASSERT_TRUE(program.waitForStarted());

    if (c.runsThePanel) {
        const QString marker = app_ + QStringLiteral("/started-in.txt");
        ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(marker).size() > 0; }))
            << "the panel did not start the bot of the folder it was given";
        QFile started(marker);
        ASSERT_TRUE(started.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromLocal8Bit(started.readAll()).trimmed(), app_);
        EXPECT_TRUE(lockTaken()) << "a running panel holds the lock";
        ::kill(pid_t(program.processId()), SIGTERM);
    }
    ASSERT_TRUE(program.waitForFinished(30000)) << "the program is still running";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), c.exitCode);
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    EXPECT_TRUE(out.contains(filled(c.standardOutput))) << out.toStdString();
    if (!c.runsThePanel) { // a running panel may log Qt's warnings there
        EXPECT_EQ(QString::fromLocal8Bit(program.readAllStandardError()), filled(c.standardError));
    }
    if (c.runsThePanel) {
        EXPECT_FALSE(lockTaken()) << "the panel left its lock behind";
    } else {
        qint64 holder = 0;
        EXPECT_TRUE(otherPanel.getLockInfo(&holder, nullptr, nullptr));
        EXPECT_EQ(holder, QCoreApplication::applicationPid()) << "the other panel's lock was taken";
    }
    EXPECT_TRUE(processesIn(app_).isEmpty()) << "a process was left in the folder";
}

const QString version = QStringLiteral("quillon-control %1\n").arg(QLatin1String(ProgramVersion));

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramCommandLine,
    ::testing::Values(
        ProgramCase{"help",
                    {QStringLiteral("--help")},
                    0,
                    QStringLiteral("Usage: quillon-control [options]\n"),
                    QString()},
        ProgramCase{"help_names_the_folder_option",
                    {QStringLiteral("-h")},
                    0,
                    QStringLiteral("--folder <DIR>"),
                    QString()},
        ProgramCase{"version", {QStringLiteral("--version")}, 0, version, QString()},
        ProgramCase{"good_folder_relative_to_the_current_one",
                    {QStringLiteral("--folder"), QStringLiteral("app 'x'")},
                    0,
                    QString(),
                    QString(),
                    true},
        ProgramCase{"missing_folder",
                    {QStringLiteral("--folder"), QStringLiteral("{missing}")},
                    2,
                    QString(),
                    QStringLiteral("quillon-control: the folder \"{missing}\" does not exist\n")},
        ProgramCase{"a_file_as_folder",
                    {QStringLiteral("--folder"), QStringLiteral("{file}")},
                    2,
                    QString(),
                    QStringLiteral("quillon-control: \"{file}\" is not a folder\n")},
        ProgramCase{"unknown_option",
                    {QStringLiteral("--bogus")},
                    2,
                    QString(),
                    QStringLiteral("quillon-control: Unknown option 'bogus'.\n")}),
    [](const ::testing::TestParamInfo<ProgramCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace quillon
