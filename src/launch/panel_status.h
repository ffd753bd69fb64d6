#pragma once
// What --status reports, read off what the panel shows.

#include "core/panel_display.h"
#include "launch/control_message.h"

namespace quillon {

// The bot's state as the panel shows it: "stopped" while Start can be pressed, "pairing" while a
// pairing code is shown, "ready" once the session is online, "starting" in between; with the
// phone and the count of messages sent that the window shows.
PanelStatus panelStatusOf(const PanelDisplay& display, bool windowShown);

} // namespace quillon
