#pragma once
// A Windows handle that closes itself. Windows only: Linux's descriptors are closed where they
// are opened and need nothing of the kind here.

#include <windows.h>

#include <memory>

namespace quillon {

struct HandleCloser
{
    void operator()(HANDLE handle) const
    {
        if (handle && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The exit code of everything a stop, a kill or a sweep ends, as taskkill /f gives.
constexpr UINT ForcedExitCode = 1;

} // namespace quillon
