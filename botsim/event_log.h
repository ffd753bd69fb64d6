#pragma once
// One short line per event on stderr, stamped with the seconds since the bot started: the demo
// shows in the terminal what the bot is doing while the panel reacts to it.

#include <string>

namespace quillon::botsim {

void logEvent(const std::string& text);

} // namespace quillon::botsim
