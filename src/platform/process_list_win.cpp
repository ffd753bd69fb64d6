/*
 * Copies the system's process snapshot into a list, and supplies the name comparison and path
 * spelling needed to match against it.
 */
#include "platform/process_list_win.h"

#include <QDir>
#include <QFileInfo>

#include <tlhelp32.h>

namespace quillon {

std::vector<Snapshot> processes()
{
    std::vector<Snapshot> list;
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE)
        return list;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set first.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry))
        list.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
    return list;
}

bool sameName(const std::wstring& a, const std::wstring& b)
{
    // "Bot.exe" equals "BOT.EXE"; a failed comparison counts as different.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring nativePath(const QString& path)
{
    // A relative path is resolved against this process's current folder; "C:/Bots/Bot.exe" becomes
    // "C:\Bots\Bot.exe".
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
}

} // namespace quillon
