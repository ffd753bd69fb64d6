#pragma once
// A second launch's end of the control channel. It runs in a short-lived process that has
// nothing else to do, so it waits for the panel's answer (with deadlines).

#include "launch/control_message.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <variant>

namespace quillon {

enum class ControlFailure {
    NoPanel,  // nobody listens on the channel
    NoAnswer, // the panel took the connection but did not answer in time
};

// Asks the panel listening on `channel` for `command` (Show with the launch's `activationToken`,
// if any) and returns its answer (for Quit, once the panel has ended). While nobody listens, it
// tries again for `patience`: a launch that found the panel's lock taken knows a panel runs, one
// that may not listen yet because it has only just started. Show and Status, which a running
// panel answers at once, are given 4.5 s in all, that wait included; the others are carried out
// before the answer and are given 15 s for it.
std::variant<QByteArray, ControlFailure>
askRunningPanel(const QString& channel, ControlCommand command,
                const QByteArray& activationToken = {},
                std::chrono::milliseconds patience = std::chrono::milliseconds(0));

} // namespace quillon
