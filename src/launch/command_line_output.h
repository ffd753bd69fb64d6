#pragma once
// Where the command line's texts go: the help, the version and a mistake.

#include <QString>

namespace quillon {

// Shows `text` (one or more lines ending in a newline) to the user; nothing at all for an empty
// text. POSIX: on standard output, or standard error for a `mistake`. Windows, where a desktop
// program has no console of its own: on the standard output or error the caller redirected, else
// in the console of the program that started it (AttachConsole), else (Explorer, a shortcut) in
// a message box through showMessageBox (base/message_box.h), an error box for a mistake,
// returning once it is closed; tests read it there with their recorder.
void presentCommandLineText(const QString& text, bool mistake);

// Makes showMessageBox show the system's own box, which needs no application object, until the
// program's dialogs take over: the command line is read before that object exists. POSIX has no
// such box: the text goes to standard error.
void installSystemMessageBoxes();

} // namespace quillon
