#pragma once
// Closes that come from outside the window: termination signals and the session ending.

#include <functional>

namespace quillon {

// Calls `onClose` on the UI thread when the process is asked to end from outside (on POSIX:
// SIGTERM, SIGINT, SIGHUP). Install once, after the application object exists.
void WatchCloseSignals(std::function<void()> onClose);

} // namespace quillon
