#pragma once
// What Windows says about its processes: the list of them with their parents and image names,
// and names and paths spelled and compared as the system does. Windows only; Linux reads the
// same from /proc (proc_table.h), with more in it (states, start times, environments) than
// Windows gives, so the two do not share an interface.

#include "platform/handle_win.h"

#include <QString>

#include <string>
#include <vector>

namespace quillon {

struct Snapshot
{
    DWORD pid;
    DWORD parent;      // as recorded at the process's start: the number may have passed on since
    std::wstring name; // the bare image name ("Bot.exe")
};

// Every process now; empty when the system will not say.
std::vector<Snapshot> processes();

// Names compare as the file system compares them: ordinal, ignoring case.
bool sameName(const std::wstring& a, const std::wstring& b);

// The absolute path with the system's separators, as the process list and CreateProcessW spell it.
std::wstring nativePath(const QString& path);

} // namespace quillon
