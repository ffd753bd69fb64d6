#pragma once
// The misbehaviour on cue, carried out on the main loop: what the knobs' timers (fault_plan.h),
// the test routes (/sim/silence, /sim/answer, /sim/end-browser, /sim/end-session) and SIGUSR1
// call for.

#include "bot_state.h"
#include "fault_plan.h"
#include "http_service.h"
#include "knobs.h"
#include "system.h"
#include "timeline.h"

namespace quillon::botsim {

class Faults final
{
public:
    Faults(const Knobs& knobs, BotState& state, Timeline& timeline, HttpService& service);

    // One step: starts the timers at each ready, then does what is due. `browser` is the
    // browser child's pid (-1: none left); `answerAgainAsked` is a SIGUSR1 since the last step.
    void advance(ProcessId browser, bool answerAgainAsked);

private:
    void fallSilent(SilentMode mode, FaultPlan::Clock::time_point now);
    void answerAgain();
    void endBrowser(ProcessId browser);
    void endSession();

    const Knobs& knobs_;
    BotState& state_;
    Timeline& timeline_;
    HttpService& service_;
    FaultPlan plan_;
    int timesReadySeen_ = 0;
};

} // namespace quillon::botsim
