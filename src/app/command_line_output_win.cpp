#include "app/command_line_output.h"

#include "core/message_box.h"

#include <windows.h>

namespace quillon {

void presentCommandLineText(const QString& text, bool mistake)
{
    // The system's own box: the command line is read before Qt's widgets exist, and a start at
    // login with a mistake in it must still be seen rather than end silently.
    const QString shown = text.trimmed();
    const QString title = QString::fromLatin1(ProgramTitle);
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(shown.utf16()),
                reinterpret_cast<const wchar_t*>(title.utf16()),
                MB_OK | MB_SETFOREGROUND | (mistake ? MB_ICONERROR : MB_ICONINFORMATION));
}

} // namespace quillon
