// The command line on Windows: a desktop program has no console of its own. Its texts go where
// the caller reads them (a redirected output, the caller's console) and only without one (Explorer,
// a shortcut) into a message box (read here through the message-box seam); a request that
// succeeded says nothing. The same exit codes as elsewhere; folder names outside ASCII come
// through whole.
#include "base/message_box.h"
#include "base/program_info.h"
#include "launch/command_line.h"
#include "launch/command_line_output.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <windows.h>

namespace quillon {
namespace {

struct ShownBox
{
    QString text;
    BoxIcon icon = BoxIcon::None;
};

class CommandLineWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        // As started from Explorer: no standard handles, no console to attach to (the test's
        // own are the runner's pipes).
        savedOutput_ = GetStdHandle(STD_OUTPUT_HANDLE);
        savedError_ = GetStdHandle(STD_ERROR_HANDLE);
        SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
        SetStdHandle(STD_ERROR_HANDLE, nullptr);
        FreeConsole();
        setMessageBoxPresenter([this](const QString& text, BoxIcon icon, BoxKind) {
            shown_.push_back({text, icon});
        });
    }
    void TearDown() override
    {
        setMessageBoxPresenter({});
        SetStdHandle(STD_OUTPUT_HANDLE, savedOutput_);
        SetStdHandle(STD_ERROR_HANDLE, savedError_);
    }

    // Reads the command line and, when it ends the program, shows its text as the program does.
    int run(const QStringList& arguments)
    {
        const CommandLineOutcome outcome = readCommandLine(
            QStringList{QStringLiteral("quillon-control.exe")} + arguments, root_.path());
        if (const auto* exit = std::get_if<ExitNow>(&outcome))
            return finish(*exit);
        ran_ = std::get<RunPanel>(outcome);
        return -1;
    }

    HANDLE savedOutput_ = nullptr;
    HANDLE savedError_ = nullptr;
    QTemporaryDir root_;
    std::vector<ShownBox> shown_;
    std::optional<RunPanel> ran_;
};

TEST_F(CommandLineWindowsTest, ShowsEveryTextInOneBox)
{
    const QString missing = QDir::toNativeSeparators(
        root_.path() + QStringLiteral("/\u0431\u043e\u0442\u0438\u043a \u00e9t\u00e9"));
    struct Case
    {
        const char* name;
        QStringList arguments;
        int exitCode;
        BoxIcon icon;
        QString saying;
    };
    const Case cases[] = {
        {"a folder that does not exist, named in Cyrillic",
         {QStringLiteral("--folder"), missing},
         CommandLineMistake,
         BoxIcon::Error,
         QStringLiteral("\u0431\u043e\u0442\u0438\u043a \u00e9t\u00e9\" does not exist")},
        {"an unknown option",
         {QStringLiteral("--bogus")},
         CommandLineMistake,
         BoxIcon::Error,
         QStringLiteral("bogus")},
        {"the help",
         {QStringLiteral("--help")},
         0,
         BoxIcon::Information,
         QStringLiteral("--folder")},
        {"the version",
         {QStringLiteral("--version")},
         0,
         BoxIcon::Information,
         QStringLiteral("%1 %2").arg(QLatin1String(ProgramName), QLatin1String(ProgramVersion))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown_.clear();
        EXPECT_EQ(run(c.arguments), c.exitCode);
        ASSERT_EQ(shown_.size(), 1u) << "no box, or more than one";
        EXPECT_TRUE(shown_[0].text.contains(c.saying)) << qPrintable(shown_[0].text);
        EXPECT_EQ(shown_[0].icon, c.icon);
        EXPECT_FALSE(shown_[0].text.endsWith(QLatin1Char('\n'))) << "a box needs no last newline";
    }
}

// A pipe the caller gave as standard output or error, read back whole.
class CallersPipe
{
public:
    explicit CallersPipe(DWORD which) : which_(which)
    {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        CreatePipe(&read_, &write_, &inherit, 1 << 16);
        SetStdHandle(which_, write_);
    }
    ~CallersPipe()
    {
        SetStdHandle(which_, nullptr);
        CloseHandle(read_);
        if (write_)
            CloseHandle(write_);
    }
    QString text()
    {
        CloseHandle(write_);
        write_ = nullptr;
        QByteArray bytes;
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(read_, chunk, sizeof chunk, &got, nullptr) && got > 0)
            bytes.append(chunk, qsizetype(got));
        return QString::fromUtf8(bytes);
    }

private:
    DWORD which_;
    HANDLE read_ = nullptr;
    HANDLE write_ = nullptr;
};

TEST_F(CommandLineWindowsTest, SpeaksWhereTheCallerReadsAndShowsNoBox)
{
    struct Case
    {
        const char* name;
        QStringList arguments;
        DWORD stream;
        int exitCode;
        QString saying;
    };
    const Case cases[] = {
        {"the version on standard output",
         {QStringLiteral("--version")},
         STD_OUTPUT_HANDLE,
         0,
         QStringLiteral("%1 %2\n").arg(QLatin1String(ProgramName), QLatin1String(ProgramVersion))},
        {"a mistake, named in Cyrillic, on standard error",
         {QStringLiteral("--\u0431\u043e\u0442")},
         STD_ERROR_HANDLE,
         CommandLineMistake,
         QStringLiteral("\u0431\u043e\u0442")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown_.clear();
        CallersPipe caller(c.stream);
        EXPECT_EQ(run(c.arguments), c.exitCode);
        EXPECT_TRUE(shown_.empty()) << "a box for a caller that reads the output";
        EXPECT_TRUE(caller.text().contains(c.saying));
    }
}

TEST_F(CommandLineWindowsTest, ARequestThatSucceededSaysNothing)
{
    // --show, --start, --stop and --quit end so once the panel has done it: a script or a
    // scheduled task must not wait on an empty box.
    EXPECT_EQ(finish(ExitNow{0, QString(), false}), 0);
    EXPECT_TRUE(shown_.empty());
    CallersPipe caller(STD_OUTPUT_HANDLE);
    EXPECT_EQ(finish(ExitNow{0, QString(), false}), 0);
    EXPECT_EQ(caller.text(), QString());
    EXPECT_TRUE(shown_.empty());
}

TEST_F(CommandLineWindowsTest, TakesAFolderNamedOutsideAsciiAsItIs)
{
    const QString folder =
        root_.path() + QStringLiteral("/\u0411\u043e\u0442 \u0418\u0433\u043e\u0440\u044f");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_EQ(run({QStringLiteral("--folder"), QDir::toNativeSeparators(folder)}), -1);
    EXPECT_TRUE(shown_.empty()) << qPrintable(shown_.front().text);
    ASSERT_TRUE(ran_.has_value());
    EXPECT_EQ(ran_->appFolder, QDir::cleanPath(folder));
}

} // namespace
} // namespace quillon
