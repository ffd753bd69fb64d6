// Starting the bot on Windows (bot_spawn.h): CreateProcessW, suspended until it is in a job
// object of its own, so that the whole tree (the bot and every process it starts) ends with one
// call, and with the panel's last handle when the panel itself is killed
// (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE).
#include "platform/bot_spawn.h"

#include "platform/output_pipe.h"
#include "platform/process_list_win.h"

#include <QDir>
#include <QFileInfo>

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

// The output file (created or emptied; only a disk file will do, so a pipe someone put in its
// place cannot hold the panel up), or the null device for the bot's input, which it inherits.
Handle inheritableFile(const std::wstring& path, bool output, QString* error)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle file(CreateFileW(path.c_str(), output ? GENERIC_WRITE : GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                            output ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        *error = QStringLiteral("Cannot write %1: %2")
                     .arg(QString::fromStdWString(path), systemMessage(GetLastError()));
        return {};
    }
    if (output && GetFileType(file.get()) != FILE_TYPE_DISK) {
        *error = QStringLiteral("Cannot write %1: it is not a regular file.")
                     .arg(QString::fromStdWString(path));
        return {};
    }
    return file;
}

// Nothing started, and why.
Spawned failed(const QString& why)
{
    Spawned none;
    none.error = why;
    return none;
}

} // namespace

Spawned spawnBot(const SpawnRequest& request)
{
    Q_ASSERT_X(request.extraEnvironment.isEmpty(), "spawnBot", "the job needs no marker");
    if (QFileInfo(request.program).isDir())
        return failed(QStringLiteral("It is a folder, not a program."));

    QString error;
    if (!inheritableFile(nativePath(request.outputFile), true, &error))
        return failed(error);
    if (!request.output || !request.output->valid())
        return failed(systemMessage(request.output ? DWORD(request.output->error())
                                                   : DWORD(ERROR_INVALID_PARAMETER)));
    const HANDLE output = request.output->writeEnd();
    const Handle input = inheritableFile(L"NUL", false, &error);
    if (!input)
        return failed(error);

    // Only these two handles go to the bot, whatever else of the panel's is inheritable.
    HANDLE inherited[] = {output, input.get()};
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<BYTE> listMemory(listSize);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &listSize))
        return failed(systemMessage(GetLastError()));
    const auto deleteList =
        std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, decltype(&DeleteProcThreadAttributeList)>(
            attributes, &DeleteProcThreadAttributeList);
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr))
        return failed(systemMessage(GetLastError()));

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = output;
    startup.lpAttributeList = attributes;

    // The program is named whole: no search along PATH, no guessing where a path with blanks
    // ends. The command line holds the program's own name alone, quoted so that the child's
    // runtime sees no arguments in the blanks of the path (a path cannot hold a quote).
    const std::wstring application = nativePath(request.program);
    std::wstring commandLine = L"\"" + application + L"\"";
    const std::wstring folder = QDir::toNativeSeparators(request.workingDirectory).toStdWString();
    PROCESS_INFORMATION created{};
    // Suspended until it is in the job: it cannot start anything that escapes the job first.
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                            EXTENDED_STARTUPINFO_PRESENT,
                        nullptr, folder.c_str(), &startup.StartupInfo, &created))
        return failed(systemMessage(GetLastError()));
    Handle process(created.hProcess);
    const Handle thread(created.hThread);

    Handle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job ||
        !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits) ||
        !AssignProcessToJobObject(job.get(), process.get())) {
        const DWORD code = GetLastError();
        TerminateProcess(process.get(), ForcedExitCode);
        return failed(systemMessage(code));
    }
    if (request.whileHeld)
        request.whileHeld(static_cast<qint64>(created.dwProcessId), [] {});
    ResumeThread(thread.get());

    Spawned spawned;
    spawned.pid = static_cast<qint64>(created.dwProcessId);
    spawned.process = std::move(process);
    spawned.job = std::move(job);
    return spawned;
}

} // namespace quillon
