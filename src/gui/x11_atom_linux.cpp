/*
 * Sends the intern request and blocks until its reply, or a failure, comes back.
 */
#include "gui/x11_atom.h"

#include <cstdint>
#include <cstdlib>

namespace quillon {

xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name)
{
    // The 0 (only_if_exists) has the server create a missing atom.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t found = reply->atom;
    std::free(reply);
    return found;
}

} // namespace quillon
