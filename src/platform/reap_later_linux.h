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

} // namespace quillon
