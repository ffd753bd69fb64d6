#pragma once
// The program's command line (--help, --version, --folder DIR, and the requests to the running
// panel: --show, --start, --stop, --quit, --status [--json]), read before anything starts so
// that a mistake on it takes no lock, shows nothing and starts no bot.

#include "launch/control_message.h"

#include <QString>
#include <QStringList>

#include <variant>

namespace quillon {

// Run the panel in `appFolder`: an absolute, clean path, or empty for the folder of the
// program's own file.
struct RunPanel
{
    QString appFolder;
};

// End at once with `exitCode`, after showing `text` (ending in a newline): on standard output,
// or standard error when `toStandardError`; on Windows in a message box (command_line_output.h).
struct ExitNow
{
    int exitCode = 0;
    QString text;
    bool toStandardError = false;
};

// Ask the user's running panel for `command` and end; --status answers as JSON when `json`.
struct AskPanel
{
    ControlCommand command = ControlCommand::Show;
    bool json = false;
};

using CommandLineOutcome = std::variant<RunPanel, ExitNow, AskPanel>;

// The exit code for a mistake on the command line, as most command-line programs use it.
inline constexpr int CommandLineMistake = 2;
// The exit code of a request to the running panel when none runs.
inline constexpr int NoPanelRunning = 3;
// The exit code of a request that a running panel did not answer.
inline constexpr int PanelDidNotAnswer = 1;

// Reads the program's `arguments` (its own path first, as in argv). A relative folder is taken
// from `currentFolder`. Qt's own options (-platform, -style, -session...) are let through for
// the application object, which takes them out of argv itself.
CommandLineOutcome readCommandLine(const QStringList& arguments, const QString& currentFolder);

// Shows an ExitNow's text where it belongs and returns its exit code.
int finish(const ExitNow& exit);

} // namespace quillon
