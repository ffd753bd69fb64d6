#pragma once
// Ends the desktop's feedback for a launch of the program (the busy cursor, the bouncing icon)
// where the window system leaves that to the program. One file per OS.

#include <QByteArray>

namespace quillon {

// Tells the desktop that the launch `token` is done. On X11 that is the startup-notification
// "remove" message, which Qt sends only when it maps a window: a panel that starts hidden in the
// tray, or a second launch that only asked the running panel to show itself, must send it. On
// Wayland a launch ends when a window is activated with its token; with no window, GNOME takes
// gtk_shell1's set_startup_id instead (gtk_shell_startup.h), and the other compositors end it on
// their own time-out. Windows has no such feedback.
void endLaunchFeedback(const QByteArray& token);

} // namespace quillon
