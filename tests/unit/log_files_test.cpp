// The panel's log: where it lives, what a line holds, and that it stays small.
#include "base/log_categories.h"
#include "base/log_files.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillon {
namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LogFolder, OnePerApplicationFolderInTheUsersDataNeverInTheBotsFolder)
{
    QTemporaryDir one, two;
    const QString first = logFolderFor(one.path());
    EXPECT_NE(first, logFolderFor(two.path()));
    EXPECT_EQ(first, logFolderFor(one.path() + QStringLiteral("/")))
        << "the same folder written two ways is one folder";
    EXPECT_TRUE(first.startsWith(
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
        QLatin1Char('/')));
    EXPECT_FALSE(first.startsWith(one.path()));
    EXPECT_NE(panelLogFile(first), botOutputFile(first));
}

TEST(KeepPreviousFile, TheLastContentBecomesDotOneAndAnOlderOneGoes)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bot-output.txt"));
    keepPreviousFile(file); // nothing to keep: nothing happens
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".1")));
    for (const QByteArray& run : {QByteArray("first run\n"), QByteArray("second run\n")}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(run);
        out.close();
        keepPreviousFile(file);
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_EQ(contentOf(file + QStringLiteral(".1")), run);
    }
}

class LogFileTest : public testing::Test
{
protected:
    ~LogFileTest() override { qInstallMessageHandler(nullptr); }
    QTemporaryDir dir_;
    QString file_ = dir_.filePath(QStringLiteral("logs/panel.log"));
};

TEST_F(LogFileTest, EachEventIsOneLineWithItsCategoryInOrder)
{
    writeLogTo(file_);
    qCInfo(lcProcess) << "started the bot, pid" << 42;
    qCInfo(lcSupervisor) << "ready, phone 919800000001";
    qCWarning(lcProcess) << "the bot ended on its own: exit code 3";
    const QList<QByteArray> lines = contentOf(file_).split('\n');
    ASSERT_EQ(lines.size(), 4) << contentOf(file_).toStdString(); // the last one is empty
    EXPECT_TRUE(lines[0].contains("quillon.process info: started the bot, pid 42"));
    EXPECT_TRUE(lines[1].contains("quillon.supervisor info: ready, phone 919800000001"));
    EXPECT_TRUE(lines[2].contains("quillon.process warning: the bot ended on its own: exit code 3"));
    EXPECT_TRUE(lines[3].isEmpty());
}

TEST_F(LogFileTest, PassingTheLimitKeepsTheFileAsDotOneAndBeginsANewOne)
{
    constexpr qint64 Limit = 2000;
    writeLogTo(file_, Limit);
    const QByteArray filler(100, 'x');
    for (int i = 0; i < 30; ++i) // about 4 KB: past the limit once, not twice
        qCInfo(lcSupervisor) << i << filler.constData();
    const QByteArray current = contentOf(file_);
    const QByteArray previous = contentOf(file_ + QStringLiteral(".1"));
    EXPECT_GE(previous.size(), Limit);
    EXPECT_LT(previous.size(), Limit + 200) << "rotated late";
    EXPECT_LT(current.size(), Limit);
    EXPECT_FALSE(current.isEmpty());
    EXPECT_TRUE(current.endsWith(QByteArray("29 ") + filler + '\n'));
    EXPECT_FALSE(QFile::exists(file_ + QStringLiteral(".2"))) << "only one old file is kept";
}

} // namespace
} // namespace quillon
