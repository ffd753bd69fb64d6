#pragma once
// Closes that come from outside the window: termination signals (POSIX) and console control
// events (Windows). One implementation per operating system.

#include <functional>

namespace quillon {

// Calls `onClose` on the UI thread when the process is asked to end from outside (POSIX:
// SIGTERM, SIGINT, SIGHUP; Windows: Ctrl-C, Ctrl-Break or the console closing). Install once,
// after the application object exists.
void watchCloseSignals(std::function<void()> onClose);

} // namespace quillon
