#include "gui/window_state.h"

#include "gui/x11_atom.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

namespace quillon {

void unshadeWindow(QWidget& window)
{
    // Only X11 window managers shade (xfwm4's roll-up, the title bar's double click); Wayland
    // compositors have no such state.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window.internalWinId())
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t shaded = internAtom(connection, "_NET_WM_STATE_SHADED");
    if (state == XCB_ATOM_NONE || shaded == XCB_ATOM_NONE)
        return;
    // The EWMH request: remove (0) the shaded state, asked by a normal application (1). Sent to
    // the root window, where the window manager listens for it; harmless when not shaded.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window.internalWinId());
    message.type = state;
    message.data.data32[0] = 0;
    message.data.data32[1] = shaded;
    message.data.data32[2] = 0;
    message.data.data32[3] = 1;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

} // namespace quillon
