#pragma once
// Where the panel keeps its log and the bot's output, one folder per application folder in the
// user's data location (never in the bot's folder, which belongs to the bot), and the writing
// of the log: one line per event, the file kept small.

#include <QString>

namespace quillon {

// `<AppLocalDataLocation>/logs/<folder name>-<short hash of its full path>`: two panels looking
// after bots in two folders keep two logs.
QString logFolderFor(const QString& appFolder);
// The panel's log in `logFolder`, and the bot's standard output and error.
QString panelLogFile(const QString& logFolder);
QString botOutputFile(const QString& logFolder);

// Keeps the file's content as `<file>.1` (replacing an older one) and leaves `file` absent.
void keepPreviousFile(const QString& file);

// From now on every message of the program's logging categories is also appended to `file`,
// with its time and category; when the file passes `rotateAt` bytes it is kept as `<file>.1`
// and a new one begun. Messages still go to standard error as before. Call once, early.
void writeLogTo(const QString& file, qint64 rotateAt = 1024 * 1024);

} // namespace quillon
