#pragma once
// When the timed misbehaviour is due: silent periods (once, or in a cycle), the browser's end
// and the session's end, counted from ready. Only timing: the clock is handed in, and the main
// loop carries out what is due (faults.h).
//
// The timers start when the bot becomes ready; a session that ends first drops those still
// waiting, and its next ready starts them again. Once silence has begun, its period and its
// cycle run on whatever the session does. The browser ends once: there is one.

#include "knobs.h"

#include <chrono>
#include <optional>

namespace quillon::botsim {

struct DueFaults
{
    bool fallSilent = false;
    bool answerAgain = false;
    bool endBrowser = false;
    bool endSession = false;
};

class FaultPlan final
{
public:
    using Clock = std::chrono::steady_clock;

    explicit FaultPlan(const Knobs& knobs);

    void becameReady(Clock::time_point now);
    void sessionEnded();
    // A silent period began (due here, or asked for by a test): its end, and the cycle's next
    // period, count from now.
    void silenceBegan(Clock::time_point now);
    // It ended (due here, or cut short by a test).
    void silenceEnded();
    // What is due now; each one is reported once.
    DueFaults due(Clock::time_point now);

private:
    static Clock::time_point after(Clock::time_point from, double seconds);
    static bool reached(std::optional<Clock::time_point>& at, Clock::time_point now);

    const Knobs& knobs_;
    bool silenceHasBegun_ = false;
    bool browserHasEnded_ = false;
    std::optional<Clock::time_point> silenceAt_;
    std::optional<Clock::time_point> answerAt_;
    std::optional<Clock::time_point> browserEndAt_;
    std::optional<Clock::time_point> sessionEndAt_;
};

} // namespace quillon::botsim
