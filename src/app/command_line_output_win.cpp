#include "app/command_line_output.h"

#include "base/message_box.h"

#include <windows.h>

namespace quillon {

void presentCommandLineText(const QString& text, bool mistake)
{
    // A start at login with a mistake in it must be seen rather than end silently.
    showMessageBox(text.trimmed(), mistake ? BoxIcon::Error : BoxIcon::Information);
}

void installSystemMessageBoxes()
{
    setMessageBoxPresenter([](const QString& text, BoxIcon icon, BoxKind) {
        const QString title = QString::fromLatin1(ProgramTitle);
        UINT style = MB_OK | MB_SETFOREGROUND;
        if (icon == BoxIcon::Error)
            style |= MB_ICONERROR;
        else if (icon == BoxIcon::Information)
            style |= MB_ICONINFORMATION;
        MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.utf16()),
                    reinterpret_cast<const wchar_t*>(title.utf16()), style);
    });
}

} // namespace quillon
