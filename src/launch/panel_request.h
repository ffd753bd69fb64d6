#pragma once
// What a second launch that asks the running panel for something writes, and its exit code.

#include "launch/command_line.h"
#include "launch/control_client.h"

namespace quillon {

// Turns the running panel's answer to `ask` (or why there is none) into what the program writes
// and the exit code: 0 when done, NoPanelRunning when no panel runs, PanelDidNotAnswer when it
// did not answer as it should.
// `panelPid`, when known (not 0), is named in the words for a panel that does not answer.
ExitNow panelRequestOutcome(const AskPanel& ask,
                            const std::variant<QByteArray, ControlFailure>& answer,
                            qint64 panelPid = 0);

// What a launch writes, and its exit code (PanelDidNotAnswer), when the running panel holds
// the lock but does not answer: "the running panel (pid N) does not answer".
ExitNow panelDoesNotAnswer(qint64 panelPid);

} // namespace quillon
