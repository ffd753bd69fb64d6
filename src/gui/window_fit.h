#pragma once
// Where a window goes on a screen too small for it: pure geometry, in logical pixels (so at any
// scale), apart from the window it is for.

#include <QMargins>
#include <QRect>
#include <QSize>

namespace quillon {

// The window's own geometry (its frame outside it) that keeps it and its frame inside
// `available`, the screen's free area: `wanted` where that fits, else as large as the area
// allows, the part cut off at the right and the bottom (top-left first). It stays at
// `current`'s place where that is inside, and moves only as far as it must.
QRect fitWindow(QSize wanted, QPoint current, QRect available, QMargins frame);

} // namespace quillon
