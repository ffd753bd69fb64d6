#pragma once
// Where the command line's texts go: the help, the version and a mistake.

#include <QString>

namespace quillon {

// Shows `text` (one or more lines ending in a newline) to the user: on POSIX on standard output,
// or standard error for a `mistake`; on Windows, where a desktop program has no console, in a
// message box with the program's title (an error box for a mistake), returning once it is
// closed.
void presentCommandLineText(const QString& text, bool mistake);

} // namespace quillon
