// The child of the process tests. Started with no arguments, it writes a report to the file
// named by QUILLON_PROBE_REPORT (UTF-8 lines: its working folder, its pid, the number of
// arguments it was given). With QUILLON_PROBE_EXIT set it then waits for the test to delete the
// report and exits with that code, so the test decides when it ends; otherwise it waits to be
// killed. Either way it gives up after two minutes, so a failed test leaves nothing behind.
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <string>

namespace {

std::string Utf8(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

std::wstring Variable(const wchar_t* name)
{
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(name, value, 32768);
    return length > 0 && length < 32768 ? std::wstring(value, length) : std::wstring();
}

// Written under another name and moved into place, so the test never reads half a report.
void Report(const std::wstring& file)
{
    wchar_t folder[MAX_PATH * 4];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH * 4, folder);
    int arguments = 0;
    LocalFree(CommandLineToArgvW(GetCommandLineW(), &arguments));
    const std::string text = Utf8(std::wstring(folder, length)) + "\n" +
                             std::to_string(GetCurrentProcessId()) + "\n" +
                             std::to_string(arguments - 1) + "\n";
    const std::wstring temporary = file + L".part";
    const HANDLE out =
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(out);
    MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace

int wmain()
{
    const std::wstring report = Variable(L"QUILLON_PROBE_REPORT");
    if (!report.empty())
        Report(report);
    const std::wstring exitCode = Variable(L"QUILLON_PROBE_EXIT");
    for (int waited = 0; waited < 120 * 1000; waited += 10) {
        if (!exitCode.empty() && GetFileAttributesW(report.c_str()) == INVALID_FILE_ATTRIBUTES)
            return static_cast<int>(std::wcstol(exitCode.c_str(), nullptr, 10));
        Sleep(10);
    }
    return 0;
}
