#pragma once
// Where the panel keeps its log and the bot's output, one folder per application folder in the
// user's data location (never in the bot's folder, which belongs to the bot), and the writing
// of the log: one line per event, the file kept small, a burst of one kind of line folded. The
// folder and the files in it are the user's alone: they hold phone numbers and the bot's output.

#include <QString>
#include <QtGlobal>

namespace quillon {

// What one folder's logs take on disk, about 25 MiB at most: the panel's log is kept as `.1`
// past PanelLogRotateBytes; the bot's output of one run is cut down to its last BotOutputKeptBytes
// once past BotOutputLimitBytes (trimBotOutput, base/bot_output_trim.h), and the previous run's is
// kept as `.1`.
constexpr qint64 PanelLogRotateBytes = 1024 * 1024;
constexpr qint64 BotOutputLimitBytes = 10 * 1024 * 1024;
constexpr qint64 BotOutputKeptBytes = 1024 * 1024;

// `<AppLocalDataLocation>/logs/<folder name>-<short hash of its full path>`: two panels looking
// after bots in two folders keep two logs.
QString logFolderFor(const QString& appFolder);
// The panel's log in `logFolder`, and the bot's standard output and error.
QString panelLogFile(const QString& logFolder);
QString botOutputFile(const QString& logFolder);

// Creates `logFolder` if needed and makes it and the files in it reachable by this user alone
// (0700 and 0600, whatever the umask; Windows keeps its own access rules).
void makeLogFolderPrivate(const QString& logFolder);

// Keeps the file's content as `<file>.1` (replacing an older one) and leaves `file` absent.
void keepPreviousFile(const QString& file);

// From now on every message of the program's logging categories is also appended to `file`,
// with its time and category; when the file passes `rotateAt` bytes it is kept as `<file>.1`
// and a new one begun. A line the same as the one before (the same category, level and text)
// is counted instead of written, and the count goes in as one line
// ("… repeated 500 times") before the next other line, or after a minute of them: a flood
// cannot rotate the earlier log away. Messages still go to standard error as before. The file's
// folder is made private (makeLogFolderPrivate). Call once, early.
void writeLogTo(const QString& file, qint64 rotateAt = PanelLogRotateBytes);

} // namespace quillon
