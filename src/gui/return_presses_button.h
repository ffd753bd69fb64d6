#pragma once
// Return or Enter on a focused push button presses it, as Space does: the window was first
// described for a platform where that holds, and keyboard users expect it. Qt's buttons do it
// only when they are auto-default, which would also draw them differently.

class QAbstractButton;

namespace quillon {

// Makes Return and Enter press `button` while it has the focus (once per key press; a key held
// down does not repeat it).
void pressOnReturn(QAbstractButton* button);

} // namespace quillon
