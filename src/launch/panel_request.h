#pragma once
// What a second launch that asks the running panel for something writes, and its exit code.

#include "launch/command_line.h"
#include "launch/control_client.h"

namespace quillon {

// Turns the running panel's answer to `ask` (or why there is none) into what the program writes
// and the exit code: 0 when done, NoPanelRunning when no panel runs, PanelDidNotAnswer when it
// did not answer as it should.
ExitNow panelRequestOutcome(const AskPanel& ask,
                            const std::variant<QByteArray, ControlFailure>& answer);

} // namespace quillon
