// The requests to the running panel on the command line: each option is its command, --json
// goes with --status alone, and one request at a time.
#include "launch/command_line.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillon {
namespace {

// Feeds readCommandLine() the options that address a running panel and checks the outcome it
// returns. A good request comes back as AskPanel, holding the command and whether JSON was asked
// for; a mistake comes back as ExitNow, holding the text, the exit code and the stream to write
// to. No panel is contacted, so only the reading of the arguments is tested.
TEST(ReadCommandLineRequests, EachOptionAsksItsCommandOrSaysWhyNot)
{
    struct Case
    {
        const char* name;
        QStringList arguments;         // after the program's own path
        // Decides which half of the loop a row goes through; when it is set, the message is not
        // looked at.
        std::optional<AskPanel> asked; // or a mistake with this message
        // Without the program's name in front and the newline at the end, which the check adds.
        QString message;
    };
    const QString any = QStringLiteral("any");
    // The row with /no/such/folder shows that a request wins over the folder check: without a
    // request, a missing folder is a mistake that ends the program. Options may come in either
    // order and with one dash or two.
    const Case cases[] = {
        {"--show", {QStringLiteral("--show")}, AskPanel{ControlCommand::Show, false}, {}},
        {"--start", {QStringLiteral("--start")}, AskPanel{ControlCommand::Start, false}, {}},
        {"--stop", {QStringLiteral("--stop")}, AskPanel{ControlCommand::Stop, false}, {}},
        {"--quit", {QStringLiteral("--quit")}, AskPanel{ControlCommand::Quit, false}, {}},
        {"--status", {QStringLiteral("--status")}, AskPanel{ControlCommand::Status, false}, {}},
        {"--status --json",
         {QStringLiteral("--status"), QStringLiteral("--json")},
         AskPanel{ControlCommand::Status, true},
         {}},
        {"--json first, single dash",
         {QStringLiteral("-json"), QStringLiteral("-status")},
         AskPanel{ControlCommand::Status, true},
         {}},
        {"the folder does not matter to the user's one panel",
         {QStringLiteral("--folder"), QStringLiteral("/no/such/folder"), QStringLiteral("--stop")},
         AskPanel{ControlCommand::Stop, false},
         {}},
        {"two requests",
         {QStringLiteral("--start"), QStringLiteral("--quit")},
         std::nullopt,
         QStringLiteral("give only one of --show, --start, --stop, --quit and --status")},
        {"one request twice is still one",
         {QStringLiteral("--stop"), QStringLiteral("--stop")},
         AskPanel{ControlCommand::Stop, false},
         {}},
        {"--json alone",
         {QStringLiteral("--json")},
         std::nullopt,
         QStringLiteral("--json goes with --status")},
        {"--json with another request",
         {QStringLiteral("--show"), QStringLiteral("--json")},
         std::nullopt,
         QStringLiteral("--json goes with --status")},
        {"a bare word after a request",
         {QStringLiteral("--show"), QStringLiteral("now")},
         std::nullopt,
         QStringLiteral("Unexpected argument 'now'.")},
    };
    QTemporaryDir current;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first argument is the program's own path, as in argv, so the rows hold only what
        // follows it.
        const CommandLineOutcome outcome = readCommandLine(
            QStringList{QStringLiteral("/usr/bin/quillon-control")} + c.arguments, current.path());
        if (c.asked) {
            ASSERT_TRUE(std::holds_alternative<AskPanel>(outcome));
            EXPECT_EQ(std::get<AskPanel>(outcome).command, c.asked->command);
            EXPECT_EQ(std::get<AskPanel>(outcome).json, c.asked->json);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<ExitNow>(outcome));
        const ExitNow& exit = std::get<ExitNow>(outcome);
        EXPECT_EQ(exit.exitCode, CommandLineMistake);
        EXPECT_TRUE(exit.toStandardError);
        // Compares the whole text, so nothing may be added: the word "now" gives exactly
        // "quillon-control: Unexpected argument 'now'." and a newline.
        EXPECT_EQ(exit.text, QStringLiteral("quillon-control: ") + c.message + QLatin1Char('\n'));
    }
}

TEST(ReadCommandLineRequests, HelpNamesEveryRequest)
{
    // Help is asked for with an empty current folder, so it must not depend on finding one.
    const CommandLineOutcome outcome = readCommandLine(
        {QStringLiteral("/usr/bin/quillon-control"), QStringLiteral("--help")}, QString());
    // Help is an ExitNow like a mistake is; without this check std::get would throw on another
    // outcome.
    ASSERT_TRUE(std::holds_alternative<ExitNow>(outcome));
    const QString help = std::get<ExitNow>(outcome).text;
    for (const char* option : {"--show", "--start", "--stop", "--quit", "--status", "--json"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
}

} // namespace
} // namespace quillon
