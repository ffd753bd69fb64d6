#pragma once
// What the timeline (main thread) and the HTTP service (its own threads) share.

#include "system.h"

#include <atomic>

namespace quillon::botsim {

enum class Stage {
    Starting, // a stored session is being loaded
    Pairing,  // a QR code waits in qr.txt
    Ready,    // ws.txt is written; messages can be sent
};

const char* stageName(Stage stage);

struct BotState
{
    std::atomic<Stage> stage{Stage::Starting};
    std::atomic<bool> scanRequested{false};
    std::atomic<int> codesShown{0};
    std::atomic<ProcessId> browserPid{0};
};

} // namespace quillon::botsim
