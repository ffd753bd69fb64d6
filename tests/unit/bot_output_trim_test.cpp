// The bot's output cut down in place once past its limit: what is kept, what is said, and what
// is left alone.
#include "base/bot_output_trim.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillon {
namespace {

constexpr qint64 Limit = 1000;
constexpr qint64 Kept = 300;

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Numbered lines of 20 bytes ("line 00017 ........\n") up to `size` bytes, the last one cut.
QByteArray numberedLines(qint64 size)
{
    QByteArray text;
    // Whole lines are added until the size is reached, then the surplus is cut off: for 1001
    // bytes, 51 lines make 1020, and the last line is left with its first byte only.
    for (int i = 0; text.size() < size; ++i)
        text += QByteArray("line ") + QByteArray::number(i).rightJustified(5, '0') + " ........\n";
    return text.left(size);
}

struct TrimCase
{
    const char* name;
    QByteArray content;
    bool cut;
};

// gtest finds this by the namespace of TrimCase, so it has to stay beside the type; without it a
// failure would show the struct's raw bytes.
void PrintTo(const TrimCase& c, std::ostream* out)
{
    *out << c.name;
}

class BotOutputTrimTest : public testing::TestWithParam<TrimCase>
{
};

TEST_P(BotOutputTrimTest, CutsOnlyPastTheLimitAndKeepsTheLastWholeLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bot-output.txt"));
    const QByteArray& before = GetParam().content;
    {
        // The block closes the file, which writes out QFile's buffer, before the trim looks at its
        // size.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    const BotOutputTrim trim = trimBotOutput(path, Limit, Kept);
    EXPECT_TRUE(trim.error.isEmpty()) << qPrintable(trim.error);
    const QByteArray after = contentOf(path);
    if (!GetParam().cut) {
        EXPECT_EQ(trim.cutBytes, 0);
        EXPECT_EQ(after, before);
        return;
    }
    // The notice is the first line, newline included. With no newline at all, indexOf gives -1,
    // the notice becomes empty and the comparison below fails.
    const qsizetype notice = after.indexOf('\n') + 1;
    const QByteArray kept = after.mid(notice);
    EXPECT_EQ(after.left(notice), "[quillon-control: " + QByteArray::number(trim.cutBytes) +
                                      " bytes of earlier output cut]\n");
    EXPECT_EQ(trim.cutBytes + kept.size(), before.size());
    EXPECT_TRUE(before.endsWith(kept));
    EXPECT_LE(kept.size(), Kept);
    // Together with the line start checked below, the bounds allow one result per row. Of 1001
    // bytes, the last 300 begin at 701, inside a line; the next line starts at 720, so 281 are
    // kept. Of 50000, the last 300 begin exactly on a line and all stay.
    EXPECT_GT(kept.size(), Kept - 20) << "more than the line cut at the start went";
    EXPECT_TRUE(kept.startsWith("line "))
        << "the kept part begins mid-line: " << kept.left(20).data();
}

const TrimCase trimCases[] = {
    {"JustUnderTheLimit", numberedLines(Limit - 1), false},
    {"AtTheLimit", numberedLines(Limit), false},
    {"OneBytePastTheLimit", numberedLines(Limit + 1), true},
    {"FarPastTheLimit", numberedLines(50 * Limit), true},
};

INSTANTIATE_TEST_SUITE_P(Sizes, BotOutputTrimTest, testing::ValuesIn(trimCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(BotOutputTrim, ATailOfOneLongLineIsKeptWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bot-output.txt"));
    const QByteArray before = "first\n" + QByteArray(2 * Limit, 'x');
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    const BotOutputTrim trim = trimBotOutput(path, Limit, Kept);
    // The last 300 of the 2006 bytes hold no line start, so skipping to one would leave nothing;
    // the tail stays whole and 1706 bytes go.
    EXPECT_EQ(trim.cutBytes, before.size() - Kept);
    EXPECT_TRUE(contentOf(path).endsWith("cut]\n" + QByteArray(Kept, 'x')));
}

TEST(BotOutputTrim, AFileThatIsGoneOrNotAFileIsLeftAloneAndNotMade)
{
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("bot-output.txt"));
    // With a limit of 0 even a single byte would be too much, so a generous limit cannot be what
    // spares these paths.
    const BotOutputTrim missing = trimBotOutput(gone, 0, 0);
    EXPECT_EQ(missing.cutBytes, 0);
    EXPECT_TRUE(missing.error.isEmpty());
    EXPECT_FALSE(QFile::exists(gone));
    const BotOutputTrim folder = trimBotOutput(dir.path(), 0, 0);
    EXPECT_EQ(folder.cutBytes, 0);
    EXPECT_TRUE(folder.error.isEmpty());
}

} // namespace
} // namespace quillon
