#include "gui/window_state.h"

namespace quillon {

void unshadeWindow(QWidget&) {}

} // namespace quillon
