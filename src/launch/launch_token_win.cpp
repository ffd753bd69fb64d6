#include "launch/launch_token.h"

namespace quillon {

QByteArray takeLaunchToken()
{
    // Windows hands the foreground to the process the user started instead (see
    // letRunningPanelComeForward).
    return {};
}

} // namespace quillon
