// Prints each startup-notification message sent on the X display, one line each, as a launcher
// or a window manager hears them: the client messages to the root window that carry the
// protocol's text 20 bytes at a time. "listening" first, once nothing sent from then on can be
// missed. The end-to-end level reads the lines to see a launch's feedback end.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t found = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return found;
}

} // namespace

int main()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
    // The messages go to the root window with the property-change mask: what selects it hears.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_void_cookie_t selected =
        xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &mask);
    if (xcb_generic_error_t* error = xcb_request_check(connection, selected)) {
        std::fprintf(stderr, "cannot select the root window's events\n");
        std::free(error);
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);

    // A message being put together, per sending window.
    std::map<xcb_window_t, std::string> pending;
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* piece = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (piece->format == 8 && (piece->type == begin || piece->type == more)) {
                std::string& text = pending[piece->window];
                if (piece->type == begin)
                    text.clear();
                const char* bytes = reinterpret_cast<const char*>(piece->data.data8);
                const std::size_t length = strnlen(bytes, 20);
                text.append(bytes, length);
                if (length < 20) {
                    std::printf("%s\n", text.c_str());
                    std::fflush(stdout);
                    pending.erase(piece->window);
                }
            }
        }
        std::free(event);
    }
    return 0;
}
