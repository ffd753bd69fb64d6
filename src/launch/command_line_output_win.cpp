#include "launch/command_line_output.h"

#include "base/message_box.h"

#include <windows.h>

namespace quillon {
namespace {

// Where the caller reads the program's words, if anywhere: a file or pipe the caller redirected
// them into (a script, a scheduled task with redirection), else the console of the program that
// started this one (cmd, PowerShell). A desktop program has no console of its own, and nothing
// when started from Explorer or a shortcut.
HANDLE callersOutput(DWORD which)
{
    const HANDLE given = GetStdHandle(which);
    if (given && given != INVALID_HANDLE_VALUE && GetFileType(given) != FILE_TYPE_UNKNOWN)
        return given;
    // Already attached (a second text of the same run) is as good as attached now.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
        return nullptr;
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    return console == INVALID_HANDLE_VALUE ? nullptr : console;
}

bool writeTo(HANDLE output, const QString& text)
{
    DWORD written = 0;
    DWORD mode = 0;
    // A console takes the text as it is, whatever its code page; a file or pipe gets UTF-8.
    if (GetConsoleMode(output, &mode))
        return WriteConsoleW(output, text.utf16(), DWORD(text.size()), &written, nullptr);
    const QByteArray bytes = text.toUtf8();
    return WriteFile(output, bytes.constData(), DWORD(bytes.size()), &written, nullptr);
}

} // namespace

void presentCommandLineText(const QString& text, bool mistake)
{
    // A request that succeeded says nothing: no box for a script or a scheduled task to wait on.
    if (text.isEmpty())
        return;
    if (const HANDLE output = callersOutput(mistake ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE))
        if (writeTo(output, text))
            return;
    // No console to speak to (Explorer, a shortcut, a start at login): a mistake must be seen
    // rather than end silently.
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
