#include "launch/command_line.h"

#include "base/program_info.h"
#include "launch/command_line_output.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <optional>

namespace quillon {
namespace {

QString programName()
{
    return QString::fromLatin1(ProgramName);
}

// Gives every mistake the same form: the program's name, a colon, a blank, `line` and a newline,
// bound for standard error with exit code 2.
ExitNow mistake(const QString& line)
{
    return {CommandLineMistake, programName() + QStringLiteral(": ") + line + QLatin1Char('\n'),
            true};
}

// The options QGuiApplication, QApplication and the X11 platform read from argv. Parsing comes
// before the application object exists (so --help needs no display), so they are accepted here,
// unlisted, and left in argv for Qt: `-platform offscreen` keeps working, and so does the
// `-session` a session manager adds when it restores the panel.
void acceptQtOptions(QCommandLineParser& parser)
{
    static const char* const withValue[] = {"platform",
                                            "platformpluginpath",
                                            "platformtheme",
                                            "plugin",
                                            "qwindowgeometry",
                                            "qwindowtitle",
                                            "qwindowicon",
                                            "geometry",
                                            "title",
                                            "icon",
                                            "session",
                                            "display",
                                            "name",
                                            "visual",
                                            "style",
                                            "stylesheet",
                                            "qmljsdebugger"};
    static const char* const flags[] = {"reverse", "widgetcount", "sync", "nograb", "dograb"};
    // The value name makes the parser take the next argument as the option's value. Without it
    // `offscreen` in `-platform offscreen` would count as a positional argument and be refused as
    // unexpected.
    for (const char* name : withValue) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    // No value name here, so the argument after one of these is read on its own.
    for (const char* name : flags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

} // namespace

CommandLineOutcome readCommandLine(const QStringList& arguments, const QString& currentFolder)
{
    QCommandLineParser parser;
    // Qt's own options are single-dash words (-platform); so -folder works as well as --folder.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Quillon Control: a tray panel that starts, stops and watches the "
                       "messaging bot kept in its application folder."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the program's version and ends."));
    const QCommandLineOption folder(
        QStringLiteral("folder"),
        QStringLiteral("The application folder to work in: the bot, its files and conf.ini. "
                       "Default: the folder of this program's own file."),
        QStringLiteral("DIR"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(folder);
    struct Request
    {
        ControlCommand command;
        QCommandLineOption option;
    };
    const Request requests[] = {
        {ControlCommand::Show,
         QCommandLineOption(QStringLiteral("show"),
                            QStringLiteral("Asks the running panel to show its window."))},
        {ControlCommand::Start,
         QCommandLineOption(QStringLiteral("start"),
                            QStringLiteral("Asks the running panel to start the bot."))},
        {ControlCommand::Stop,
         QCommandLineOption(QStringLiteral("stop"),
                            QStringLiteral("Asks the running panel to stop the bot."))},
        {ControlCommand::Quit,
         QCommandLineOption(QStringLiteral("quit"),
                            QStringLiteral("Asks the running panel to stop the bot and end."))},
        {ControlCommand::Status,
         QCommandLineOption(QStringLiteral("status"),
                            QStringLiteral("Prints the running panel's state (stopped, "
                                           "starting, pairing, ready or not-answering) and "
                                           "since when, the phone, the number of messages "
                                           "sent and when the next restart comes."))},
    };
    for (const Request& request : requests)
        parser.addOption(request.option);
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("With --status: prints one JSON object."));
    parser.addOption(json);
    acceptQtOptions(parser);

    if (!parser.parse(arguments))
        return mistake(parser.errorText());
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // Before the application object exists the parser cannot know the program's name.
        const qsizetype usageEnd = text.indexOf(QLatin1String(" [options]"));
        if (text.startsWith(QLatin1String("Usage: ")) && usageEnd > 0)
            text.replace(7, usageEnd - 7, programName());
        return ExitNow{0, text, false};
    }
    if (parser.isSet(version))
        return ExitNow{
            0, programName() + QLatin1Char(' ') + QLatin1String(ProgramVersion) + QLatin1Char('\n'),
            false};
    if (!parser.positionalArguments().isEmpty())
        return mistake(QStringLiteral("Unexpected argument '%1'.")
                           .arg(parser.positionalArguments().constFirst()));

    // A request goes to the user's one running panel, whatever folder that panel works in.
    std::optional<AskPanel> ask;
    for (const Request& request : requests) {
        if (!parser.isSet(request.option))
            continue;
        if (ask)
            return mistake(
                QStringLiteral("give only one of --show, --start, --stop, --quit and --status"));
        ask = AskPanel{request.command, false};
    }
    if (parser.isSet(json)) {
        if (!ask || ask->command != ControlCommand::Status)
            return mistake(QStringLiteral("--json goes with --status"));
        ask->json = true;
    }
    if (ask)
        return *ask;
    if (!parser.isSet(folder))
        return RunPanel{};

    const QString given = parser.value(folder);
    const QString absolute =
        given.isEmpty() ? given : QDir::cleanPath(QDir(currentFolder).absoluteFilePath(given));
    const QFileInfo info(absolute);
    // Named as the user's system writes paths (backslashes on Windows).
    const QString shown = QDir::toNativeSeparators(absolute);
    if (absolute.isEmpty() || !info.exists())
        return mistake(QStringLiteral("the folder \"%1\" does not exist").arg(shown));
    if (!info.isDir())
        return mistake(QStringLiteral("\"%1\" is not a folder").arg(shown));
    return RunPanel{absolute};
}

// Ending the program with the returned code is left to the caller.
int finish(const ExitNow& exit)
{
    presentCommandLineText(exit.text, exit.toStandardError);
    return exit.exitCode;
}

} // namespace quillon
