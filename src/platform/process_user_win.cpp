/*
 * Copies the user's identifier out of a process's token; every failed step gives an empty result.
 */
#include "platform/process_user_win.h"

#include "platform/handle_win.h"

namespace quillon {

std::vector<BYTE> processUser(HANDLE process)
{
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &rawToken))
        return {};
    const Handle token(rawToken);
    DWORD size = 0;
    // Expected to fail: without a buffer it only reports the needed size.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const BYTE* first = static_cast<const BYTE*>(sid);
    // The identifier lies inside buffer, so its bytes are copied out.
    return {first, first + GetLengthSid(sid)};
}

} // namespace quillon
