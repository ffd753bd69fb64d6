// The settings reader on Windows: the system's GetPrivateProfileStringW behind the rules every
// reader of ours keeps, and the places where it reads differently from inih on Linux.
#include "platform/ini_reader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillon {
namespace {

class ReadIniValueWindowsTest : public ::testing::Test
{
protected:
    // Every file gets a name of its own: the system's reader keeps the last file it read cached.
    QString write(const QByteArray& content)
    {
        const QString file = dir_.path() + QStringLiteral("/conf-%1.ini").arg(++files_);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
        return file;
    }
    static QString read(const QString& file)
    {
        return readIniValue(file, QStringLiteral("quillon"), QStringLiteral("Autostrat"),
                            QStringLiteral("0"));
    }

    QTemporaryDir dir_;
    int files_ = 0;
};

TEST_F(ReadIniValueWindowsTest, GivesTheValueOrTheDefault)
{
    struct Case
    {
        const char* name;
        QByteArray content;
        QString expected;
    } cases[] = {
        {"key present", "[quillon]\nAutostrat=1\n", QStringLiteral("1")},
        {"section and key in another case", "[QUILLON]\nautostrat=1\n", QStringLiteral("1")},
        {"CRLF lines", "[quillon]\r\nAutostrat=1\r\n", QStringLiteral("1")},
        {"CR lines", "[quillon]\rAutostrat=1\r", QStringLiteral("1")},
        {"a UTF-8 byte-order mark", "\xef\xbb\xbf[quillon]\nAutostrat=1\n", QStringLiteral("1")},
        {"blanks around the value are dropped", "[quillon]\nAutostrat =  1  \n",
         QStringLiteral("1")},
        {"key in another section", "[other]\nAutostrat=1\n", QStringLiteral("0")},
        {"section without the key", "[quillon]\nOther=1\n", QStringLiteral("0")},
        {"a commented-out line", "[quillon]\n;Autostrat=1\n", QStringLiteral("0")},
        {"empty file", "", QStringLiteral("0")},
        {"a line that is not a setting is skipped", "[quillon]\ngarbage\nAutostrat=1\n",
         QStringLiteral("1")},
        {"an empty value is a value", "[quillon]\nAutostrat=\n", QString()},
        {"binary content counts as missing", QByteArray("[quillon]\nAutostrat=1\n\0\x01\xff", 25),
         QStringLiteral("0")},
        // Where the system's reader differs from inih: an inline comment stays in the value
        // (so the bot does not start at load), and double quotes around a value go.
        {"an inline comment is part of the value", "[quillon]\nAutostrat=1 ; at load\n",
         QStringLiteral("1 ; at load")},
        {"quotes around the value are dropped", "[quillon]\nAutostrat=\"1\"\n",
         QStringLiteral("1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(write(c.content)), c.expected);
    }
}

TEST_F(ReadIniValueWindowsTest, MissingFoldersAndHugeFilesGiveTheDefault)
{
    EXPECT_EQ(read(dir_.path() + QStringLiteral("/absent.ini")), QStringLiteral("0"));
    EXPECT_EQ(read(dir_.path()), QStringLiteral("0")) << "a folder is not a settings file";

    QByteArray huge("[quillon]\nAutostrat=1\n");
    huge.append(QByteArray(4 << 20, ';'));
    EXPECT_EQ(read(write(huge)), QStringLiteral("0"));
}

TEST_F(ReadIniValueWindowsTest, AFileNameAloneIsReadFromTheCurrentFolder)
{
    // The system's reader alone would look for a bare name in the Windows folder.
    const QString file = write("[quillon]\nAutostrat=1\n");
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    const QString value = read(QFileInfo(file).fileName());
    QDir::setCurrent(before);
    EXPECT_EQ(value, QStringLiteral("1"));
}

TEST_F(ReadIniValueWindowsTest, ValuesAreAtMost254Characters)
{
    const QByteArray longValue(300, 'x');
    const QString value = read(write("[quillon]\nAutostrat=" + longValue + "\n"));
    EXPECT_EQ(value, QString::fromLatin1(longValue.left(254)));
}

} // namespace
} // namespace quillon
