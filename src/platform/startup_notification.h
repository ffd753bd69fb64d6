#pragma once
// The X11 startup-notification protocol's text: what a launched program says to end its launch's
// feedback (the busy cursor, the launcher's spinning entry). The same on every OS; only X11 ever
// sends it.

#include <QByteArray>

namespace quillon {

// The message that ends the launch `startupId`, with the NUL that ends it: "remove: ID=<id>",
// the id quoted and escaped as the protocol asks (a blank, a double quote, a backslash).
QByteArray startupRemoveMessage(const QByteArray& startupId);

} // namespace quillon
