#pragma once
// The program's arguments as the user gave them, read before the application object exists.

#include <QStringList>

namespace quillon {

// The program's own path first, then its arguments, as in argv. On Windows they come from the
// system's wide command line: argv holds them in the ANSI code page, where a folder named in
// another script arrives as question marks.
QStringList programArguments(int argc, char** argv);

} // namespace quillon
