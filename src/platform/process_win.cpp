#include "platform/process.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <tlhelp32.h>

#include <memory>
#include <string>
#include <vector>

namespace quillon {
namespace {

// The system's own words for an error code, as Windows would show them to the user.
QString systemMessage(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message =
        length > 0 ? QString::fromWCharArray(text, static_cast<int>(length)).trimmed() : QString();
    LocalFree(text);
    if (message.isEmpty())
        message = QStringLiteral("Unknown error.");
    return message + QStringLiteral(" (error %1)").arg(code);
}

struct HandleCloser
{
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The security identifier of the user a process runs as, or nothing when it cannot be read
// (a process of another user whose token we may not open reads as nothing too).
std::vector<BYTE> tokenUser(HANDLE process)
{
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &rawToken))
        return {};
    const Handle token(rawToken);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const BYTE* first = static_cast<const BYTE*>(sid);
    return {first, first + GetLengthSid(sid)};
}

bool sameImageName(const wchar_t* a, const std::wstring& b)
{
    // Image names compare as the file system compares names: ordinal, ignoring case.
    return CompareStringOrdinal(a, -1, b.c_str(), static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

} // namespace

LaunchResult startProgram(const QString& program, const QString& workingDirectory)
{
    const QFileInfo info(program);
    if (info.isDir())
        return {false, 0, QStringLiteral("It is a folder, not a program.")};

    // The program is named whole: no search along PATH, no guessing where a path with blanks
    // ends. The command line holds the program's own name alone, quoted so that the child's
    // runtime sees no arguments in the blanks of the path (a path cannot hold a quote).
    const std::wstring application =
        QDir::toNativeSeparators(info.absoluteFilePath()).toStdWString();
    std::wstring commandLine = L"\"" + application + L"\"";
    const std::wstring folder = QDir::toNativeSeparators(workingDirectory).toStdWString();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr,
                        FALSE, // the bot inherits none of the panel's handles
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, folder.c_str(),
                        &startup, &created))
        return {false, 0, systemMessage(GetLastError())};
    CloseHandle(created.hThread);
    CloseHandle(created.hProcess);
    return {true, static_cast<qint64>(created.dwProcessId), {}};
}

void killByImageName(const QString& imageName)
{
    const std::vector<BYTE> me = tokenUser(GetCurrentProcess());
    if (me.empty())
        return; // without knowing who we are, nothing can be known to be ours
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE)
        return;
    const std::wstring name = imageName.toStdWString();
    const DWORD self = GetCurrentProcessId();

    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == self || !sameImageName(entry.szExeFile, name))
            continue;
        const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                                         FALSE, entry.th32ProcessID));
        // Another user's process either cannot be opened or has another token user: left alone.
        if (!process || tokenUser(process.get()) != me)
            continue;
        // Like taskkill /f: ended at once with exit code 1, not waited for.
        TerminateProcess(process.get(), 1);
    }
}

} // namespace quillon
