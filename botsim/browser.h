#pragma once
// The bot's browser: the real bot drives a Chromium whose processes are named "chromium"
// ("chromium.exe" on Windows), and the panel kills them by that name. The stand-in starts
// itself again under that name, in a hidden mode that only waits. One file per OS.

#include "system.h"

namespace quillon::botsim {

// The hidden argument, followed by the parent's pid, that selects the browser mode.
inline constexpr char BrowserArgument[] = "--browser";

// Starts the browser child; its pid, or -1 when it could not be started. Call it before any
// thread exists: on POSIX, between fork and exec only this thread is copied.
ProcessId startBrowser();

// Collects the browser's exit status when it has ended, without waiting. True once it is gone.
bool browserHasEnded(ProcessId browser);

// Asks the browser to end, as a clean shutdown of the real bot closes its browser.
void closeBrowser(ProcessId browser);

// The browser mode's body: it lives on until about ten seconds after `parent` is gone, so a bot
// killed alone leaves nothing behind for long, while the panel's own kill of the browser still
// has something to do. Returns the exit code.
int runBrowser(ProcessId parent);

} // namespace quillon::botsim
