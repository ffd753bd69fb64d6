#pragma once
// What the window system keeps of a window's state beyond Qt's reach. One file per OS: on X11
// a window manager can roll a window up into its title bar (shading), which Qt neither knows nor
// undoes; Windows has no such state.

class QWidget;

namespace quillon {

// Asks the window manager to unroll `window` if it is rolled up; nothing where there is no such
// state or the window has no native window yet.
void unshadeWindow(QWidget& window);

} // namespace quillon
