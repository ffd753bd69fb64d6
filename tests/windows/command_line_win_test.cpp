// The command line on Windows: a desktop program has no console, so the help, the version and
// every mistake are shown in a message box (read here through the message-box seam), with the
// same exit codes as elsewhere; folder names outside ASCII come through whole.
#include "app/command_line.h"
#include "app/command_line_output.h"
#include "base/message_box.h"
#include "base/program_info.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
        setMessageBoxPresenter([this](const QString& text, BoxIcon icon, BoxKind) {
            shown_.push_back({text, icon});
        });
    }
    void TearDown() override { setMessageBoxPresenter({}); }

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
