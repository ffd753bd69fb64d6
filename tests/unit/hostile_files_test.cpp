// Files the bot controls that are not what they should be: a FIFO with no writer, a device, a
// folder, a file far too large. Every reader of the bot's files treats them as absent, at once:
// a reader that waited on one would hang this test (and the panel) instead of failing it.
#include "bot/file_text.h"
#include "platform/ini_reader.h"
#include "platform/regular_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace quillon {
namespace {

enum class Kind { Regular, Empty, Folder, Fifo, LinkToFifo, LinkToDevice, Missing };

struct HostileCase
{
    const char* name;
    Kind kind;
    bool readable; // read as a regular file (its whole text, its last line, its setting)
};

std::ostream& operator<<(std::ostream& out, const HostileCase& row)
{
    return out << row.name;
}

class HostileFiles : public testing::TestWithParam<HostileCase>
{
protected:
    // The file named `name` in the fixture's folder, made of the row's kind.
    QString make(const QString& name, const QByteArray& content)
    {
        const QString path = dir_.filePath(name);
        const QByteArray native = QFile::encodeName(path);
        const QString fifo = dir_.filePath(QStringLiteral("fifo-") + name);
        switch (GetParam().kind) {
        case Kind::Regular: {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
            break;
        }
        case Kind::Empty:
            QFile(path).open(QIODevice::WriteOnly);
            break;
        case Kind::Folder:
            EXPECT_TRUE(QDir().mkpath(path));
            break;
        case Kind::Fifo:
            EXPECT_EQ(::mkfifo(native.constData(), 0600), 0);
            break;
        case Kind::LinkToFifo:
            EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
            EXPECT_TRUE(QFile::link(fifo, path));
            break;
        case Kind::LinkToDevice:
            // An endless source: a reader that took it would never see its end.
            EXPECT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
            break;
        case Kind::Missing:
            break;
        }
        return path;
    }

    QTemporaryDir dir_;
};

TEST_P(HostileFiles, EveryReaderOfTheBotsFilesTakesOnlyARegularFile)
{
    const HostileCase& c = GetParam();
    const bool empty = c.kind == Kind::Empty;

    const QString code = make(QStringLiteral("qr.txt"), "2@code");
    const std::optional<QByteArray> text = readWholeFile(code);
    EXPECT_EQ(text.has_value(), c.readable);
    if (text) {
        EXPECT_EQ(*text, empty ? QByteArray() : QByteArray("2@code"));
    }
    EXPECT_EQ(openRegularFile(code) != nullptr, c.readable);

    const QString counter = make(QStringLiteral("message-counter.txt"), "4\r\n5\r\n");
    const LastLine last = readLastLine(counter);
    EXPECT_EQ(last.status, !c.readable ? LastLine::Status::Unreadable
                           : empty     ? LastLine::Status::NoLines
                                       : LastLine::Status::Found);
    if (c.readable && !empty) {
        EXPECT_EQ(last.text, QByteArray("5"));
    }

    const QString settings = make(QStringLiteral("conf.ini"), "[quillon]\nAutostrat=1\n");
    EXPECT_EQ(readIniValue(settings, QStringLiteral("quillon"), QStringLiteral("Autostrat"),
                           QStringLiteral("0")),
              c.readable && !empty ? QStringLiteral("1") : QStringLiteral("0"));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HostileFiles,
    testing::Values(HostileCase{"regular", Kind::Regular, true},
                    HostileCase{"empty", Kind::Empty, true},
                    HostileCase{"folder", Kind::Folder, false},
                    HostileCase{"fifo_without_writer", Kind::Fifo, false},
                    HostileCase{"link_to_a_fifo", Kind::LinkToFifo, false},
                    HostileCase{"link_to_dev_zero", Kind::LinkToDevice, false},
                    HostileCase{"missing", Kind::Missing, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(OversizedBotFiles, APairingCodeIsAtMostItsLimitAndACountLineToo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qr.txt"));
    struct Case
    {
        const char* name;
        qint64 size;
        bool read;
    } cases[] = {{"at the limit", LargestMarkerText, true},
                 {"one byte past it", LargestMarkerText + 1, false},
                 {"a sparse 256 MB file", 256LL << 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(file.resize(c.size)); // zeros, and no line ending anywhere
        file.close();
        EXPECT_EQ(readWholeFile(path).has_value(), c.read);
        // The same bytes as a counter: one line of that length.
        EXPECT_EQ(readLastLine(path).status,
                  c.read ? LastLine::Status::Found : LastLine::Status::Unreadable);
    }
}

TEST(OversizedBotFiles, AHugeCounterWithShortLinesStillGivesItsLastLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("message-counter.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(64LL << 20)); // a sparse body of zeros...
    ASSERT_TRUE(file.seek(file.size()));
    file.write("\n41\n42\n"); // ...then short lines at its end, where the count is read
    file.close();
    const LastLine last = readLastLine(path);
    EXPECT_EQ(last.status, LastLine::Status::Found);
    EXPECT_EQ(last.text, QByteArray("42"));
}

} // namespace
} // namespace quillon
