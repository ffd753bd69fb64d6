// The settings file: what readIniValue gives back, and which values start the bot.
#include "core/settings.h"
#include "platform/ini_reader.h"

#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

namespace quillon {
namespace {

// The tests go through real files in a folder of their own. read() passes "0" as the default while
// the files mostly set "1", so a result shows whether the value was found or the default was used.
class ReadIniValueTest : public ::testing::Test
{
protected:
    QString write(const QByteArray& content)
    {
        // One name serves all the cases of a test; Truncate drops what the case before wrote.
        const QString file = dir_.path() + QStringLiteral("/conf.ini");
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // `out` closes and flushes when the function returns, so the content is on disk before
        // read() opens the file.
        out.write(content);
        return file;
    }
    QString read(const QString& file)
    {
        return readIniValue(file, QStringLiteral("quillon"), QStringLiteral("Autostrat"),
                            QStringLiteral("0"));
    }

    QTemporaryDir dir_;
};

TEST_F(ReadIniValueTest, GivesTheValueOrTheDefault)
{
    struct Case
    {
        const char* name;
        // The binary case gives its length, 25: 22 bytes of valid text and 3 binary ones. Without
        // the length the array would end at the zero byte, and the file would be a plain one that
        // yields "1".
        QByteArray content;
        // For the empty value this is QString(), which compares equal to any empty string; what
        // matters is that the default "0" is not returned.
        QString expected;
    } cases[] = {
        {"key present", "[quillon]\nAutostrat=1\n", QStringLiteral("1")},
        {"section and key in another case", "[QUILLON]\nautostrat=1\n", QStringLiteral("1")},
        {"CRLF lines", "[quillon]\r\nAutostrat=1\r\n", QStringLiteral("1")},
        {"blanks around the value are dropped", "[quillon]\nAutostrat =  1  \n",
         QStringLiteral("1")},
        {"key in another section", "[other]\nAutostrat=1\n", QStringLiteral("0")},
        {"section without the key", "[quillon]\nOther=1\n", QStringLiteral("0")},
        {"empty file", "", QStringLiteral("0")},
        {"a line that is not a setting is skipped", "[quillon]\ngarbage\nAutostrat=1\n",
         QStringLiteral("1")},
        {"an empty value is a value", "[quillon]\nAutostrat=\n", QString()},
        {"binary content counts as missing", QByteArray("[quillon]\nAutostrat=1\n\0\x01\xff", 25),
         QStringLiteral("0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(write(c.content)), c.expected);
    }
}

TEST_F(ReadIniValueTest, MissingUnreadableOrHugeFilesGiveTheDefault)
{
    EXPECT_EQ(read(dir_.path() + QStringLiteral("/absent.ini")), QStringLiteral("0"));
    EXPECT_EQ(read(dir_.path()), QStringLiteral("0")) << "a folder is not a settings file";

    // The valid setting stands at the front, so getting "0" shows that the size, 4 MiB and a
    // little more, is what rules the file out.
    QByteArray huge("[quillon]\nAutostrat=1\n");
    huge.append(QByteArray(4 << 20, ';'));
    EXPECT_EQ(read(write(huge)), QStringLiteral("0"));

    if (geteuid() != 0) { // root reads anything
        const QString file = write("[quillon]\nAutostrat=1\n");
        // Leaves the owner the right to write but not to read, so opening the file for reading
        // fails.
        QFile::setPermissions(file, QFileDevice::WriteOwner);
        EXPECT_EQ(read(file), QStringLiteral("0"));
    }
}

TEST_F(ReadIniValueTest, ValuesAreAtMost254Characters)
{
    const QByteArray longValue(300, 'x');
    const QString value = read(write("[quillon]\nAutostrat=" + longValue + "\n"));
    EXPECT_LE(value.size(), 254);
    // The value is cut at its end: what comes back must be a beginning of what was written.
    EXPECT_TRUE(QString::fromLatin1(longValue).startsWith(value));
}

TEST(isNumericOne, JudgesTheValueAsANumber)
{
    // Equal value counts, not equal spelling: "10e-1" is 10 times 0.1, which is 1. The whole text
    // must be a number, so "1abc" fails. The literal for the no-break space is split before its
    // "1", because a hex escape would otherwise take that digit in as well.
    struct Case
    {
        const char* value;
        bool starts;
    } cases[] = {
        {"1", true},     {" 1", true},        {"01", true},    {"1 ", true},    {"+1", true},
        {"1.0", true},   {"1e0", true},       {"10e-1", true}, {"\t1\t", true}, {"0", false},
        {"2", false},    {"-1", false},       {"", false},     {" ", false},    {"yes", false},
        {"1abc", false}, {"0x1", false},      {"1,0", false},  {"inf", false},  {"nan", false},
        {"1 1", false},  {"\x01\x02", false},
        // The edges of the number's shape: a bare point, a point at either end, the exponent.
        {"1.", true},    {".1e1", true},      {"1.e0", true},  {".", false},    {"+", false},
        {"1e", false},   {"e1", false},       {"1e+", false},  {"--1", false},  {"1.0.0", false},
        // Only the C locale's blanks and digits: no-break space, fullwidth one.
        {"\xc2\xa0" "1", false}, {"\xef\xbc\x91", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The bytes are decoded as UTF-8, so the no-break space and the fullwidth one each reach
        // the function as a single character.
        EXPECT_EQ(isNumericOne(QString::fromUtf8(c.value)), c.starts);
    }
}

} // namespace
} // namespace quillon
