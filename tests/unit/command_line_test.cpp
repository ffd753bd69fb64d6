// Reading the command line without running the program: where a relative folder leads, Qt's own
// options passing through, and the mistakes the program table does not reach.
#include "launch/command_line.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillon {
namespace {

// Gives readCommandLine() one argument list per row and checks either the folder the panel would
// run in or the complaint it would end with. The current folder is passed in as an argument, so
// the test never changes the process's own. A temporary tree holds the folders the good rows name,
// and the paths expected are built from its root.
struct Case
{
    const char* name;
    QStringList arguments; // after the program's own path
    QString folder;        // relative to the current folder; empty: the program's own folder
    // Also picks the branch in the loop: below zero expects RunPanel, anything else ExitNow.
    int exitCode = -1;     // -1: the panel runs
    // The check adds the program's name and a newline and then compares the text as a whole.
    QString message;       // part of the text written when it does not run
};

TEST(ReadCommandLine, RunsInTheRightFolderOrSaysWhyNot)
{
    QTemporaryDir current;
    // Creates "bots" on the way as well, which other rows use. The blank and the apostrophes must
    // come through untouched.
    ASSERT_TRUE(QDir(current.path()).mkpath(QStringLiteral("bots/my 'app'")));
    // The values after -platform and -session must be skipped with their options, or "offscreen"
    // and "1234" would be refused as bare words; -reverse takes none. Where --folder comes twice,
    // the first names a missing folder without complaint, so only the last is checked. An empty
    // value is a mistake, unlike leaving the option out.
    const Case cases[] = {
        {"no folder: the program's own", {}, QString(), -1, {}},
        {"relative folder from the current one, made clean",
         {QStringLiteral("--folder"), QStringLiteral("bots/../bots//my 'app'/")},
         QStringLiteral("bots/my 'app'"),
         -1,
         {}},
        {"single-dash and = forms",
         {QStringLiteral("-folder=bots")},
         QStringLiteral("bots"),
         -1,
         {}},
        {"Qt's own options are left for Qt",
         {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-session"),
          QStringLiteral("1234"), QStringLiteral("-reverse"), QStringLiteral("--folder"),
          QStringLiteral("bots")},
         QStringLiteral("bots"),
         -1,
         {}},
        {"the last folder given wins",
         {QStringLiteral("--folder"), QStringLiteral("missing"), QStringLiteral("--folder"),
          QStringLiteral("bots")},
         QStringLiteral("bots"),
         -1,
         {}},
        {"an empty folder",
         {QStringLiteral("--folder"), QString()},
         {},
         2,
         QStringLiteral("the folder \"\" does not exist")},
        {"--folder without a value",
         {QStringLiteral("--folder")},
         {},
         2,
         QStringLiteral("Missing value after '--folder'.")},
        {"a bare word is no folder",
         {QStringLiteral("bots")},
         {},
         2,
         QStringLiteral("Unexpected argument 'bots'.")},
        {"a relative folder that is missing is named in full",
         {QStringLiteral("--folder"), QStringLiteral("bots/gone")},
         {},
         2,
         QStringLiteral("the folder \"%1/bots/gone\" does not exist").arg(current.path())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLineOutcome outcome = readCommandLine(
            QStringList{QStringLiteral("/usr/bin/quillon-control")} + c.arguments, current.path());
        if (c.exitCode < 0) {
            ASSERT_TRUE(std::holds_alternative<RunPanel>(outcome));
            // With no folder given, appFolder stays empty; the reader does not fill in the
            // program's path.
            const QString expected =
                c.folder.isEmpty() ? QString() : current.path() + QLatin1Char('/') + c.folder;
            EXPECT_EQ(std::get<RunPanel>(outcome).appFolder, expected);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<ExitNow>(outcome));
        const ExitNow& exit = std::get<ExitNow>(outcome);
        EXPECT_EQ(exit.exitCode, c.exitCode);
        EXPECT_TRUE(exit.toStandardError);
        EXPECT_EQ(exit.text, QStringLiteral("quillon-control: ") + c.message + QLatin1Char('\n'));
    }
}

} // namespace
} // namespace quillon
