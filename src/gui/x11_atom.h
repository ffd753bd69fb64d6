#pragma once
// An X11 atom by its name, asked of the X server (one round trip): for the few window-manager
// conventions the panel speaks itself (the tray's selection, a window's shaded state, the end of
// a launch's feedback). Linux only.

#include <xcb/xcb.h>

#include <string_view>

namespace quillon {

// XCB_ATOM_NONE when the server gives none.
xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name);

} // namespace quillon
