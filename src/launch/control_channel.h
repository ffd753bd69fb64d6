#pragma once
// Where the running panel listens for a second launch of the program.

#include <QByteArray>
#include <QString>

namespace quillon {

// The name of this user's control channel, one file per OS: on Linux a socket in the user's
// runtime folder (beside the single-instance lock), on Windows a pipe named for the user and
// the logon session, so that two users on one PC, or one user in two sessions, never meet.
QString controlChannelName();

// Lets the running panel bring its window to the front when this process asks it to, and returns
// the activation token to hand it with the request, if any. Windows gives the foreground only to
// the process the user just started, which passes it on here (no token). On Linux it is
// `launchToken`, the one the desktop gave this process (takeLaunchToken): only the panel can
// spend it, on its window (a Wayland compositor lets no window take the focus without one) or,
// on X11, by ending the launch's feedback once the window is up.
QByteArray letRunningPanelComeForward(const QByteArray& launchToken);

} // namespace quillon
