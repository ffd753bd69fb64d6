#pragma once
// The bot's way from start to ready, as the panel sees it in the marker files: start.txt, then
// either a stored session loading or QR codes in qr.txt until a scan, then ws.txt; and back to
// the codes when the session ends.

#include "bot_state.h"
#include "knobs.h"

#include <chrono>
#include <optional>
#include <random>

namespace quillon::botsim {

class Timeline final
{
public:
    Timeline(const Knobs& knobs, BotState& state);

    // Writes start.txt and takes the first step: loading a stored session, showing a code, or
    // (BOTSIM_NO_QR) pairing at once.
    void begin();
    // Takes whatever step is due now; the main loop calls it several times a second.
    void advance();
    // The session ends while ready: ws.txt goes, the stored session too, and pairing starts
    // over with a new code, then the usual way to ready.
    void endSession();

private:
    using Clock = std::chrono::steady_clock;

    void showNewCode();
    void startPairing();
    void pair();
    void becomeReady();
    static Clock::time_point after(double seconds);

    const Knobs& knobs_;
    BotState& state_;
    std::mt19937_64 random_;
    Clock::time_point readyAt_{};
    Clock::time_point nextCodeAt_{};
    std::optional<Clock::time_point> pairAt_;
};

} // namespace quillon::botsim
