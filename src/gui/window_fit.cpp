#include "gui/window_fit.h"

#include <algorithm>

namespace quillon {

QRect fitWindow(QSize wanted, QPoint current, QRect available, QMargins frame)
{
    const QRect room = available.marginsRemoved(frame);
    const QSize size = wanted.boundedTo(room.size()).expandedTo(QSize(1, 1));
    // Pulled in from the right and the bottom first, then from the left and the top: where the
    // room is smaller than even one pixel the top-left corner is the one kept in sight.
    const int x = std::max(room.left(), std::min(current.x(), room.right() + 1 - size.width()));
    const int y = std::max(room.top(), std::min(current.y(), room.bottom() + 1 - size.height()));
    return {QPoint(x, y), size};
}

} // namespace quillon
