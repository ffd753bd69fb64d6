#pragma once
// What the timeline (main thread) and the HTTP service (its own threads) share.

#include "knobs.h"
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
    std::atomic<int> timesReady{0};  // a session that ends and pairs again is ready once more
    std::atomic<bool> serving{true}; // false while the HTTP service is silent

    // What the test routes ask of the main loop, which carries it out on its next step.
    std::atomic<bool> silenceRequested{false};
    std::atomic<SilentMode> silenceMode{SilentMode::Hang}; // written before silenceRequested
    std::atomic<bool> answerRequested{false};
    std::atomic<bool> browserEndRequested{false};
    std::atomic<bool> sessionEndRequested{false};
};

} // namespace quillon::botsim
