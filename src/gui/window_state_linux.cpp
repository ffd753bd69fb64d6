#include "gui/window_state.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

namespace quillon {
namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name, std::uint16_t length)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, length, name), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t found = reply->atom;
    std::free(reply);
    return found;
}

} // namespace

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
    static constexpr char StateName[] = "_NET_WM_STATE";
    static constexpr char ShadedName[] = "_NET_WM_STATE_SHADED";
    const xcb_atom_t state = atom(connection, StateName, sizeof StateName - 1);
    const xcb_atom_t shaded = atom(connection, ShadedName, sizeof ShadedName - 1);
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
