#pragma once
// Where the running panel listens for a second launch of the program.

#include <QString>

namespace quillon {

// The name of this user's control channel, one file per OS: on Linux a socket in the user's
// runtime folder (beside the single-instance lock), on Windows a pipe named for the user and
// the logon session, so that two users on one PC, or one user in two sessions, never meet.
QString controlChannelName();

} // namespace quillon
