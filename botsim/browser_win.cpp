#include "browser.h"

#include "event_log.h"
#include "bot/contract.h"

#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace quillon::botsim {
namespace {

constexpr auto LingerAfterParent = std::chrono::seconds(10);

// On Windows a process's image name is its file's name, so the browser runs from a copy of the
// bot named chromium.exe, kept in the working folder where a real bot keeps its Chromium.
const std::filesystem::path BrowserProgram =
    std::filesystem::path(".local-chromium") / contract::BrowserImageName;

// The one browser this bot started; its handle keeps its end observable.
HANDLE browserProcess = nullptr;

std::filesystem::path ownProgram()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The copy named chromium.exe, made afresh unless an identical one is there. A copy still
// running from an earlier bot cannot be replaced; it is the same program and serves as it is.
bool prepareBrowserProgram()
{
    std::error_code error;
    const std::filesystem::path own = ownProgram();
    std::filesystem::create_directories(BrowserProgram.parent_path(), error);
    if (std::filesystem::file_size(BrowserProgram, error) ==
            std::filesystem::file_size(own, error) &&
        !error)
        return true;
    if (CopyFileW(own.c_str(), BrowserProgram.c_str(), FALSE))
        return true;
    return std::filesystem::is_regular_file(BrowserProgram, error);
}

} // namespace

ProcessId startBrowser()
{
    if (!prepareBrowserProgram()) {
        logEvent("cannot make " + BrowserProgram.string());
        return -1;
    }
    const std::wstring program = std::filesystem::absolute(BrowserProgram).wstring();
    std::wstring commandLine =
        L"\"" + program + L"\" " +
        std::wstring(BrowserArgument, BrowserArgument + sizeof BrowserArgument - 1) + L" " +
        std::to_wstring(GetCurrentProcessId());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &created)) {
        logEvent("cannot start the browser (error " + std::to_string(GetLastError()) + ")");
        return -1;
    }
    CloseHandle(created.hThread);
    browserProcess = created.hProcess;
    logEvent("browser started (pid " + std::to_string(created.dwProcessId) + ")");
    return created.dwProcessId;
}

bool browserHasEnded(ProcessId browser)
{
    if (!browserProcess)
        return true;
    if (WaitForSingleObject(browserProcess, 0) != WAIT_OBJECT_0)
        return false;
    CloseHandle(browserProcess);
    browserProcess = nullptr;
    logEvent("browser (pid " + std::to_string(browser) + ") has ended");
    return true;
}

void closeBrowser(ProcessId)
{
    if (browserProcess && TerminateProcess(browserProcess, 0))
        logEvent("closing the browser");
}

int runBrowser(ProcessId parent)
{
    // The parent's handle is signalled when it ends; a parent already gone counts as gone now.
    if (const HANDLE parentProcess = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(parent))) {
        WaitForSingleObject(parentProcess, INFINITE);
        CloseHandle(parentProcess);
    }
    std::this_thread::sleep_for(LingerAfterParent);
    return 0;
}

} // namespace quillon::botsim
