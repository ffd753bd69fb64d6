#pragma once
// Reaping children the panel killed but could not wait for (a kill on the way out, a tree
// member that outlived every wait): a zombie is never left behind while the panel runs.
// Linux only.

#include <QtGlobal>

namespace quillon {

// Reaps `pid` once it has ended, if it is then a child of the panel: now when it already has,
// else from a timer on the event loop (for at most a minute). A member killed while its parent
// lived is re-parented to the panel first, so it is followed until it ends wherever it is.
// Only that pid, checked by its start time: never another child's status.
void reapWhenEnded(qint64 pid);

// Reaps now every ended child of the panel that nobody waits for: one it adopted as a subreaper
// (a daemon of the bot, the program Qt's detached start leaves behind) or left to itself. A child
// whose pidfd the panel holds is waited for by its holder (the bot's watch, every QProcess) and
// is left to it, so its exit status is never taken away. Returns how many were reaped. Nothing
// at all on a kernel without pidfds: there is no telling then who waits for what.
int reapUnwatchedChildren();

} // namespace quillon
