// The panel's log: where it lives, what a line holds, and that it stays small.
#include "base/log_categories.h"
#include "base/log_files.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quillon {
namespace {

// A file that cannot be opened gives the same empty result as an empty one, so tests that care
// about the difference ask QFile::exists as well.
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
    // The slash is part of the prefix, so the folder must lie inside the data location and cannot
    // be a sibling whose name merely begins the same way.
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
    // The second pass starts with a ".1" already in place from the first, so it checks that the
    // older content is replaced and does not block the move.
    for (const QByteArray& run : {QByteArray("first run\n"), QByteArray("second run\n")}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(run);
        out.close();
        keepPreviousFile(file);
        // The content is moved, not copied: the original name must be free for the next run.
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_EQ(contentOf(file + QStringLiteral(".1")), run);
    }
}

class LogFileTest : public testing::Test
{
protected:
    // Passing nullptr brings back Qt's default handler. The destructor body runs before the
    // members go, so logging is detached while the temporary folder still exists, and later tests
    // do not log into a removed one.
    ~LogFileTest() override { qInstallMessageHandler(nullptr); }
    QTemporaryDir dir_;
    // Built from dir_, so it must stay declared after it. The "logs" folder does not exist yet;
    // writeLogTo has to make it.
    QString file_ = dir_.filePath(QStringLiteral("logs/panel.log"));
};

TEST_F(LogFileTest, EachEventIsOneLineWithItsCategoryInOrder)
{
    writeLogTo(file_);
    qCInfo(lcProcess) << "started the bot, pid" << 42;
    qCInfo(lcSupervisor) << "ready, phone 919800000001";
    qCWarning(lcProcess) << "the bot ended on its own: exit code 3";
    const QList<QByteArray> lines = contentOf(file_).split('\n');
    // Three lines that each end in LF split into four pieces, the last one empty. The assertion
    // stops the test before the indexing below could run past the list.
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
    // The changing number keeps the messages different from one another; identical ones in a row
    // would be folded into a count and the file would never reach the limit.
    for (int i = 0; i < 30; ++i) // about 4 KB: past the limit once, not twice
        qCInfo(lcSupervisor) << i << filler.constData();
    const QByteArray current = contentOf(file_);
    const QByteArray previous = contentOf(file_ + QStringLiteral(".1"));
    // The bounds place the rotation: the old file has reached the limit, yet overshoots it by less
    // than 200 bytes, about one line of this test.
    EXPECT_GE(previous.size(), Limit);
    EXPECT_LT(previous.size(), Limit + 200) << "rotated late";
    EXPECT_LT(current.size(), Limit);
    EXPECT_FALSE(current.isEmpty());
    EXPECT_TRUE(current.endsWith(QByteArray("29 ") + filler + '\n'));
    EXPECT_FALSE(QFile::exists(file_ + QStringLiteral(".2"))) << "only one old file is kept";
}

// The first line of a run is written in full and the rest are held as a count, which comes out
// when a different line arrives. 500 equal warnings thus give one full line and "repeated 499
// times", under the category and level of the warning.
TEST_F(LogFileTest, AFloodOfOneKindOfLineIsFoldedIntoOneCount)
{
    writeLogTo(file_);
    qCInfo(lcSupervisor) << "before the flood";
    for (int i = 0; i < 500; ++i)
        qCWarning(lcProcess) << "cannot accept a connection: Too many open files";
    qCInfo(lcSupervisor) << "after the flood";
    qCInfo(lcSupervisor) << "after the flood";
    qCInfo(lcSupervisor) << "before the flood"; // another kind in between: written again
    const QList<QByteArray> lines = contentOf(file_).split('\n');
    // Six lines and the empty piece after the last LF.
    ASSERT_EQ(lines.size(), 7) << contentOf(file_).toStdString();
    EXPECT_TRUE(lines[0].endsWith("info: before the flood"));
    EXPECT_TRUE(lines[1].endsWith(
        "quillon.process warning: cannot accept a connection: Too many open files"));
    EXPECT_TRUE(lines[2].endsWith("quillon.process warning: \xE2\x80\xA6 repeated 499 times"))
        << lines[2].toStdString();
    EXPECT_TRUE(lines[3].endsWith("info: after the flood"));
    EXPECT_TRUE(lines[4].endsWith("quillon.supervisor info: \xE2\x80\xA6 repeated 1 time"));
    // Only an unbroken run is folded: this text was logged before the flood, but other lines came
    // in between, so it appears in full again.
    EXPECT_TRUE(lines[5].endsWith("info: before the flood"));
}

// The umask the tests run under may be strict already: a loose one shows the difference.
class LooseUmask final
{
public:
    // umask sets the new mask and returns the old one in a single call. With 022, new folders get
    // mode 0755. The mask belongs to the whole process, so the destructor must put it back for the
    // tests that follow.
    LooseUmask() : previous_(::umask(022)) {}
    ~LooseUmask() { ::umask(previous_); }
    LooseUmask(const LooseUmask&) = delete;
    LooseUmask& operator=(const LooseUmask&) = delete;

private:
    mode_t previous_;
};

mode_t modeOf(const QString& path)
{
    struct stat info
    {
    };
    // The mask drops the file type bits and keeps the permission bits. A failed stat gives 0,
    // which equals none of the modes expected below, so a missing file fails the check.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(LogFileTest, TheFolderAndEveryFileInItAreTheUsersAlone)
{
    // Must come before the folder and files are made, since the mask acts only at creation.
    const LooseUmask loose;
    const QString folder = dir_.filePath(QStringLiteral("logs"));
    QDir().mkpath(folder);
    // Made by an older panel under the umask: the output of a bot and an old rotation.
    for (const char* name : {"bot-output.txt", "bot-output.txt.1", "panel.log.1"}) {
        QFile old(folder + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    }
    // Confirms the folder really starts out open to others; otherwise the 0700 check at the end
    // would prove nothing.
    ASSERT_EQ(modeOf(folder), 0755u);
    constexpr qint64 Limit = 200;
    writeLogTo(file_, Limit);
    // Each line is over 100 bytes, so two of them reach the limit of 200 and the files rotate more
    // than once. The bot-output files are not written again, so their final 0600 can only come
    // from tightening files that already existed.
    for (int i = 0; i < 5; ++i) // past the limit: a new file after a rotation
        qCInfo(lcSupervisor) << i << QByteArray(100, 'x').constData();
    EXPECT_EQ(modeOf(folder), 0700u);
    for (const char* name : {"panel.log", "panel.log.1", "bot-output.txt", "bot-output.txt.1"})
        EXPECT_EQ(modeOf(folder + QLatin1Char('/') + QLatin1String(name)), 0600u) << name;
}

} // namespace
} // namespace quillon
