#pragma once
// Where the running panel listens for a second launch of the program.

#include <QString>

namespace quillon {

// The name of this user's control channel, one file per OS: on Linux a socket in the user's
// runtime folder (beside the single-instance lock), on Windows a pipe named for the user and
// the logon session, so that two users on one PC, or one user in two sessions, never meet.
QString controlChannelName();

// Lets the running panel bring its window to the front when this process asks it to: Windows
// gives the foreground only to the process the user just started, which may pass it on. Nothing
// to do elsewhere.
void letRunningPanelComeForward();

} // namespace quillon
