#pragma once
// Who a process runs as, on Windows: the security identifier of its token's user, as bytes to
// compare. Windows only.

#include <windows.h>

#include <vector>

namespace quillon {

// The user's security identifier, or nothing when it cannot be read (a process of another user
// whose token this one may not open reads as nothing too).
std::vector<BYTE> processUser(HANDLE process);

} // namespace quillon
