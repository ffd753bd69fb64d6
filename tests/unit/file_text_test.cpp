// Reading the bot's files: the whole text of a marker and the last line of the counter.
#include "bot/file_text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quillon {
namespace {

using Status = LastLine::Status;

// The tail reader's step; the boundary cases sit around its multiples.
constexpr int Chunk = 4096;

// The file closes when the QFile goes out of scope at the return, so the bytes are out of its
// buffer before a reader opens the path. A failed open or a short write is recorded as a test
// failure but does not stop the caller: the path comes back either way.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when Status grows. The "?" is reached only by a value outside the three named ones.
const char* StatusName(Status status)
{
    switch (status) {
    case Status::Unreadable:
        return "Unreadable";
    case Status::NoLines:
        return "NoLines";
    case Status::Found:
        return "Found";
    }
    return "?";
}

// The status, the length and the start of the line, for failure messages.
std::string Describe(const LastLine& line)
{
    // The size is that of the whole line, while only its first 24 bytes are shown, because lines
    // here can run to thousands of bytes. Percent encoding turns control bytes into visible text,
    // such as %0D for a CR.
    return std::string(StatusName(line.status)) + " " + std::to_string(line.text.size()) +
           " bytes '" + line.text.left(24).toPercentEncoding().toStdString() + "'";
}

// The text is compared only when the row expects Found, so the lastLine column of a NoLines row is
// not checked. Both sides become std::string with their full length, which keeps zero bytes inside
// a line part of the comparison.
void ExpectLastLine(const LastLine& got, Status status, const QByteArray& text, const char* reader)
{
    SCOPED_TRACE(reader);
    EXPECT_STREQ(StatusName(got.status), StatusName(status));
    if (status == Status::Found) {
        EXPECT_EQ(got.text.toStdString(), text.toStdString());
    }
}

// The name also becomes the suffix of the generated test's name, so it must be unique in the table
// and made of letters, digits and underscores only.
struct CounterCase
{
    std::string name;
    QByteArray content;
    Status status;
    QByteArray lastLine;
};

// GoogleTest prints a parameter through this operator, which keeps rows with thousands of bytes of
// content down to their name.
std::ostream& operator<<(std::ostream& out, const CounterCase& row)
{
    return out << row.name;
}

QByteArray Repeat(char c, int count)
{
    return QByteArray(count, c);
}

// The table fixes what a line is: CR, LF and CRLF each end one, CRLF counts once, and LF followed
// by CR counts twice. A line end at the very end of the file opens no further line, so "3\n5\n"
// gives "5", but "5\n\n" gives an empty last line. In "1\r\n22\r\r\n" the first CR after 22 ends
// that line and the CRLF then ends an empty one.
std::vector<CounterCase> CounterCases()
{
    using namespace Qt::Literals::StringLiterals;
    std::vector<CounterCase> rows = {
        {"EmptyFile", "", Status::NoLines, ""},
        {"OneLineNoEnd", "42", Status::Found, "42"},
        {"LfLines", "3\n5\n", Status::Found, "5"},
        {"CrLines", "3\r5\r", Status::Found, "5"},
        {"CrLfLines", "3\r\n5\r\n", Status::Found, "5"},
        {"CrLfNoFinalEnd", "3\r\n5", Status::Found, "5"},
        {"LfNoFinalEnd", "3\n17", Status::Found, "17"},
        {"MixedEnds", "1\r2\n3\r\n4\r\n", Status::Found, "4"},
        {"LfCrIsTwoEnds", "3\n\r", Status::Found, ""},
        {"LfCrThenLine", "3\n\r7", Status::Found, "7"},
        {"CrCrLfEndsWithEmptyLine", "1\r\n22\r\r\n", Status::Found, ""},
        {"TwoCrLfAtEnd", "3\r\n\r\n", Status::Found, ""},
        {"TwoLfAtEnd", "5\n\n", Status::Found, ""},
        {"TwoCrAtEnd", "7\r\r", Status::Found, ""},
        {"LoneCrLf", "\r\n", Status::Found, ""},
        {"LoneCr", "\r", Status::Found, ""},
        {"LoneLf", "\n", Status::Found, ""},
        {"BytesKeptInsideLine", "1\r\n a\0b\xff\t \r\n"_ba, Status::Found, " a\0b\xff\t "_ba},
        {"LineLongerThanChunk", "1\n" + Repeat('x', 2 * Chunk + 100) + "\r\n", Status::Found,
         Repeat('x', 2 * Chunk + 100)},
        {"WholeFileOneHugeLine", Repeat('y', 3 * Chunk + 1), Status::Found,
         Repeat('y', 3 * Chunk + 1)},
        {"HugeLineThenEmptyLine", Repeat('y', Chunk + 1) + "\r\n\r\n", Status::Found, ""},
    };
    // A CRLF split across a chunk boundary, counted from the end (where the tail reader steps)
    // and from the start, in front of the last line and as the final line end, one or two
    // chunks in, a byte or two either side.
    for (int back : {Chunk, 2 * Chunk}) {
        // With shift 0 the pair in the two CrLfBeforeLastLine rows falls exactly on the boundary,
        // one byte on each side. The other shifts move it one or two bytes either way.
        for (int shift = -2; shift <= 2; ++shift) {
            // A test name cannot hold a minus sign, so the shift is written as 0 to 4: back 4096
            // with shift -2 becomes "4096Shift0".
            const std::string at = std::to_string(back) + "Shift" + std::to_string(shift + 2);
            // For back 4096 and shift 0 the last line is 4095 bytes, so the LF is byte 4096 from
            // the end and its CR is byte 4097, just outside the last chunk.
            const QByteArray last = Repeat('2', back - 1 + shift);
            rows.push_back({"CrLfBeforeLastLineFromEnd" + at, "1\r\n" + last, Status::Found, last});
            // Here the count runs from the start: with back 4096 and shift 0 the CR is at offset
            // 4095 and the LF at offset 4096.
            rows.push_back({"CrLfBeforeLastLineFromStart" + at,
                            Repeat('1', back - 1 + shift) + "\r\n5", Status::Found, "5"});
            const int size = back + shift;
            // The other five bytes are "1", the first CRLF and the final CRLF, so the whole file
            // is exactly size bytes: 4091 + 5 = 4096 for shift 0.
            const QByteArray line = Repeat('2', size - 5);
            rows.push_back(
                {"FinalCrLfInFileOf" + at, "1\r\n" + line + "\r\n", Status::Found, line});
            // Four bytes go to the two CRLFs, which again makes the file exactly size bytes. The
            // second CRLF ends an empty line, so the expected text is empty.
            rows.push_back({"FinalEmptyLineInFileOf" + at, Repeat('2', size - 4) + "\r\n\r\n",
                            Status::Found, ""});
        }
    }
    return rows;
}

class LastLineTable : public ::testing::TestWithParam<CounterCase>
{
};

// Both readers are held to the same written expectation, so a mistake they share still fails here,
// which the random comparison further down could not notice.
TEST_P(LastLineTable, BothReadersGiveTheLastLine)
{
    const CounterCase& row = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = WriteFile(dir, QStringLiteral("message-counter.txt"), row.content);

    ExpectLastLine(readLastLine(path), row.status, row.lastLine, "tail reader");
    ExpectLastLine(readLastLineByLines(path), row.status, row.lastLine, "line reader");
}

INSTANTIATE_TEST_SUITE_P(Counter, LastLineTable, ::testing::ValuesIn(CounterCases()),
                         [](const auto& row) { return row.param.name; });

TEST(LastLine, RandomFilesGiveTheSameLineInBothReaders)
{
    // Set QUILLON_TEST_SEED to replay a failing run.
    bool seedGiven = false;
    const std::uint32_t given = qEnvironmentVariableIntValue("QUILLON_TEST_SEED", &seedGiven);
    const std::uint32_t seed = seedGiven ? given : std::random_device{}();
    SCOPED_TRACE("QUILLON_TEST_SEED=" + std::to_string(seed));
    // Every draw below comes from this one generator, so adding, removing or reordering a draw
    // changes the files a given seed produces. The distributions are also left to the standard
    // library, so another library may turn the same seed into other files.
    std::mt19937 random(seed);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // CR and LF are separate pieces, so a CRLF arises only when a run of one happens to meet a run
    // of the other. That also yields uneven mixes such as CR CR LF.
    const QByteArray pieces[] = {"1", "22", "\r", "\n"};
    std::uniform_int_distribution<int> pickPiece(0, 3);
    std::uniform_int_distribution<int> pieceCount(0, 12);
    std::uniform_int_distribution<int> shortRun(1, 3);
    // The bounds count repeats of a piece, 2048 to 12288, so a long run of "22" has twice as many
    // bytes.
    std::uniform_int_distribution<int> longRun(Chunk / 2, 3 * Chunk);
    std::uniform_int_distribution<int> percent(0, 99);

    int mismatches = 0;
    // Five mismatches are enough to show a pattern; stopping there keeps a broken reader from
    // filling the output with thousands of failures.
    for (int round = 0; round < 3000 && mismatches < 5; ++round) {
        QByteArray content;
        // A count of 0 leaves the content empty, so empty files are compared too.
        const int count = pieceCount(random);
        for (int i = 0; i < count; ++i) {
            const QByteArray& piece = pieces[pickPiece(random)];
            // Now and then a long run, so lines and line-end runs cross chunk boundaries.
            const int runs = percent(random) < 5 ? longRun(random) : shortRun(random);
            content += piece.repeated(runs);
        }
        // A new file each round: rewriting one file in place costs a disk flush on ext4.
        const QString path = WriteFile(dir, QString::number(round), content);
        const LastLine tail = readLastLine(path);
        const LastLine lines = readLastLineByLines(path);
        // No expected line is worked out here: the test checks only that the readers agree, in
        // status and in text, even when neither found a line.
        if (tail.status != lines.status || tail.text != lines.text) {
            ++mismatches;
            ADD_FAILURE() << "round " << round << ", " << content.size() << " bytes ending in "
                          << content.right(16).toPercentEncoding().toStdString() << ": tail "
                          << Describe(tail) << ", lines " << Describe(lines);
        }
    }
}

// The file holds the numbers from 1 upwards, one per line, so the expected last line is known from
// the counter without reading the file back.
TEST(LastLine, HundredMegabyteCounterGivesItsLastNumber)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("message-counter.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    constexpr qint64 Target = 100LL * 1024 * 1024;
    std::string block;
    qint64 written = 0;
    long long last = 0;
    char digits[24];
    // The size is checked only between blocks. A block stops after the line that takes it to 1 MiB
    // or a few bytes more, so the file always ends with a complete line and its LF.
    while (written < Target) {
        block.clear();
        while (block.size() < (1 << 20)) {
            // to_chars writes no terminating zero, so the returned end pointer marks how many
            // digits to append.
            const auto end = std::to_chars(digits, digits + sizeof digits, ++last).ptr;
            block.append(digits, end);
            block += '\n';
        }
        ASSERT_EQ(file.write(block.data(), qint64(block.size())), qint64(block.size()));
        written += qint64(block.size());
    }
    // The QFile is still in scope when the reader runs, so it must be closed here to push out what
    // it has buffered.
    file.close();

    const LastLine got = readLastLine(path);
    EXPECT_EQ(got.status, Status::Found);
    EXPECT_EQ(got.text, QByteArray::number(last));
}

// A folder exists but has no text to read, so it must give the same status as a missing file, and
// not NoLines, which stands for an empty file.
TEST(LastLine, MissingFileOrFolderIsUnreadable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("log")));
    for (const QString& path :
         {dir.filePath(QStringLiteral("missing.txt")), dir.filePath(QStringLiteral("log"))}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(readLastLine(path).status, Status::Unreadable);
        EXPECT_EQ(readLastLineByLines(path).status, Status::Unreadable);
    }
}

TEST(LastLine, FileWithoutReadPermissionIsUnreadable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = WriteFile(dir, QStringLiteral("counter.txt"), QByteArrayLiteral("3\r\n"));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::WriteOwner));
    // Root can open the file despite its mode, which would make the checks below fail for no fault
    // of the readers. The probe tries a real open instead of looking at the user id.
    if (QFile file(path); file.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "permissions do not hold for this user (root?)";
    EXPECT_EQ(readLastLine(path).status, Status::Unreadable);
    EXPECT_EQ(readLastLineByLines(path).status, Status::Unreadable);
    EXPECT_FALSE(readWholeFile(path).has_value());
}

TEST(WholeFile, GivesTheExactBytes)
{
    using namespace Qt::Literals::StringLiterals;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The _ba literal carries its own length, so the zero byte does not cut it short. The line
    // ends at its tail show that nothing is trimmed or converted.
    const QByteArray bytes = "2@Ab+/=,\0\xe9\x9d\r\n\n"_ba;
    const std::optional<QByteArray> got =
        readWholeFile(WriteFile(dir, QStringLiteral("qr.txt"), bytes));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->toHex().toStdString(), bytes.toHex().toStdString());
}

// An empty file is a present value with no bytes, which callers can tell apart from the missing
// value of an unreadable one.
TEST(WholeFile, EmptyFileGivesEmptyText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::optional<QByteArray> got =
        readWholeFile(WriteFile(dir, QStringLiteral("qr.txt"), {}));
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->isEmpty());
}

TEST(WholeFile, MissingFileOrFolderGivesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(readWholeFile(dir.filePath(QStringLiteral("qr.txt"))).has_value());
    EXPECT_FALSE(readWholeFile(dir.path()).has_value());
}

} // namespace
} // namespace quillon
