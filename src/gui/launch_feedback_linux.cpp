#include "gui/launch_feedback.h"

#include "gui/gtk_shell_startup.h"
#include "gui/x11_atom.h"
#include "platform/startup_notification.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>

namespace quillon {

void endLaunchFeedback(const QByteArray& token)
{
    if (token.isEmpty())
        return;
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        // GNOME keeps its busy cursor and the launcher's "starting" state for 15 s otherwise.
        completeStartupOnGtkShell(token);
        return;
    }
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const xcb_atom_t begin = internAtom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = internAtom(connection, "_NET_STARTUP_INFO");
    if (begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE)
        return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The protocol's transport: the message in pieces of 20 bytes, client messages to the root
    // window that every listener (the launcher, the window manager) selects property changes on;
    // the first piece is marked as the beginning, and the NUL ends the message.
    const QByteArray message = startupRemoveMessage(token);
    for (qsizetype sent = 0; sent < message.size(); sent += 20) {
        xcb_client_message_event_t piece{};
        piece.response_type = XCB_CLIENT_MESSAGE;
        piece.format = 8;
        piece.window = root;
        piece.type = sent == 0 ? begin : more;
        std::memcpy(piece.data.data8, message.constData() + sent,
                    static_cast<std::size_t>(std::min<qsizetype>(20, message.size() - sent)));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&piece));
    }
    xcb_flush(connection);
}

} // namespace quillon
