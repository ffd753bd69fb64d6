#pragma once
// The bot's browser: the real bot drives a Chromium whose processes are named "chromium", and
// the panel kills them by that name. The stand-in starts itself again in a hidden mode that
// only renames itself and waits.

#include <sys/types.h>

namespace quillon::botsim {

// The hidden argument, followed by the parent's pid, that selects the browser mode.
inline constexpr char BrowserArgument[] = "--browser";

// Starts the browser child; its pid, or -1 when it could not be started. Call it before any
// thread exists: between fork and exec only this thread is copied.
pid_t StartBrowser();

// Collects the browser's exit status when it has ended, without waiting. True once it is gone.
bool BrowserHasEnded(pid_t browser);

// Asks the browser to end, as a clean shutdown of the real bot closes its browser.
void CloseBrowser(pid_t browser);

// The browser mode's body: named "chromium", it lives on until about ten seconds after `parent`
// is gone, so a bot killed alone leaves nothing behind for long, while the panel's own kill of
// "chromium" still has something to do. Returns the exit code.
int RunBrowser(pid_t parent);

} // namespace quillon::botsim
