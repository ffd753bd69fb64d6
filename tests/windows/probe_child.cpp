// The child of the process tests. Started with no arguments, it writes a report to the file
// named by QUILLON_PROBE_REPORT (UTF-8 lines: its working folder, its pid, the number of
// arguments it was given). With QUILLON_PROBE_EXIT set it then waits for the test to delete the
// report and exits with that code, so the test decides when it ends; otherwise it waits to be
// killed. Either way it gives up after two minutes, so a failed test leaves nothing behind.
// It says one line on its standard output and one on its standard error. With
// QUILLON_PROBE_CHILD naming a program, it first starts that program as its own child (as a bot
// starts its browser), which reports to the same file name with ".child" added; that child
// starts QUILLON_PROBE_GRANDCHILD the same way. With QUILLON_PROBE_PIPE set, it first makes a
// named pipe of that name and holds it, as another program squatting the panel's name would.
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <cstring>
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

void Say(DWORD stream, const char* line)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(stream), line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
}

// The child inherits the environment minus the knobs that would make it start a child itself
// or end like its parent.
void StartChild(const std::wstring& program, const std::wstring& report)
{
    const std::wstring grandchild = Variable(L"QUILLON_PROBE_GRANDCHILD");
    SetEnvironmentVariableW(L"QUILLON_PROBE_CHILD",
                            grandchild.empty() ? nullptr : grandchild.c_str());
    SetEnvironmentVariableW(L"QUILLON_PROBE_GRANDCHILD", nullptr);
    SetEnvironmentVariableW(L"QUILLON_PROBE_EXIT", nullptr);
    SetEnvironmentVariableW(L"QUILLON_PROBE_REPORT", (report + L".child").c_str());
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                       CREATE_NO_WINDOW, nullptr, nullptr, &startup, &created)) {
        CloseHandle(created.hThread);
        CloseHandle(created.hProcess);
    }
}

} // namespace

int wmain()
{
    Say(STD_OUTPUT_HANDLE, "probe: standard output\r\n");
    Say(STD_ERROR_HANDLE, "probe: standard error\r\n");
    const std::wstring report = Variable(L"QUILLON_PROBE_REPORT");
    const std::wstring exitCode = Variable(L"QUILLON_PROBE_EXIT");
    const std::wstring child = Variable(L"QUILLON_PROBE_CHILD");
    if (!child.empty())
        StartChild(child, report);
    const std::wstring pipe = Variable(L"QUILLON_PROBE_PIPE");
    if (!pipe.empty())
        CreateNamedPipeW((L"\\\\.\\pipe\\" + pipe).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                         PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    if (!report.empty())
        Report(report);
    for (int waited = 0; waited < 120 * 1000; waited += 10) {
        if (!exitCode.empty() && GetFileAttributesW(report.c_str()) == INVALID_FILE_ATTRIBUTES)
            return static_cast<int>(std::wcstol(exitCode.c_str(), nullptr, 10));
        Sleep(10);
    }
    return 0;
}
