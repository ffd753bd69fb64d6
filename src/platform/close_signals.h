#pragma once
// Closes that come from outside the window: termination signals (POSIX), console control events
// and the session's end (Windows). One implementation per operating system.

#include <functional>

namespace quillon {

// Calls `onClose` on the UI thread when the process is asked to end from outside (POSIX:
// SIGTERM, SIGINT, SIGHUP, SIGQUIT; Windows: Ctrl-C, Ctrl-Break or the closing of the console it was
// started from, and the session ending). Install once, on the UI thread, after the application
// object exists.
void watchCloseSignals(std::function<void()> onClose);

} // namespace quillon
