#include "gui/launch_feedback.h"

namespace quillon {

void endLaunchFeedback(const QByteArray&) {}

} // namespace quillon
