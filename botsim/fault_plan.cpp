/*
 * Holds one optional deadline for each kind of fault and reports it once when its time has passed.
 * The caller's events set and drop deadlines, and due turns those reached into flags.
 * silenceHasBegun_ and browserHasEnded_ outlast a session, so a later ready does not restart what
 * has already happened.
 */
#include "fault_plan.h"

namespace quillon::botsim {

// Only a reference is kept, so the knobs must outlive the plan.
FaultPlan::FaultPlan(const Knobs& knobs) : knobs_(knobs) {}

void FaultPlan::becameReady(Clock::time_point now)
{
    if (knobs_.silentAfterSeconds && !silenceHasBegun_)
        silenceAt_ = after(now, *knobs_.silentAfterSeconds);
    if (knobs_.browserEndAfterSeconds && !browserHasEnded_)
        browserEndAt_ = after(now, *knobs_.browserEndAfterSeconds);
    if (knobs_.sessionEndAfterSeconds)
        sessionEndAt_ = after(now, *knobs_.sessionEndAfterSeconds);
}

void FaultPlan::sessionEnded()
{
    if (!silenceHasBegun_)
        silenceAt_.reset();
    browserEndAt_.reset();
    sessionEndAt_.reset();
}

void FaultPlan::silenceBegan(Clock::time_point now)
{
    silenceHasBegun_ = true;
    // A silence asked for by a test may come before the planned one, so old deadlines go first.
    // With 5 s of silence every 30 s, a start at 100 s sets the answer for 105 s and the next
    // silence for 130 s: the cycle runs from start to start.
    silenceAt_.reset();
    answerAt_.reset();
    if (knobs_.silentForSeconds)
        answerAt_ = after(now, *knobs_.silentForSeconds);
    if (knobs_.silentEverySeconds)
        silenceAt_ = after(now, *knobs_.silentEverySeconds);
}

void FaultPlan::silenceEnded()
{
    answerAt_.reset();
}

DueFaults FaultPlan::due(Clock::time_point now)
{
    DueFaults due;
    due.answerAgain = reached(answerAt_, now);
    due.fallSilent = reached(silenceAt_, now);
    due.endBrowser = reached(browserEndAt_, now);
    if (due.endBrowser)
        browserHasEnded_ = true;
    due.endSession = reached(sessionEndAt_, now);
    return due;
}

FaultPlan::Clock::time_point FaultPlan::after(Clock::time_point from, double seconds)
{
    return from +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

bool FaultPlan::reached(std::optional<Clock::time_point>& at, Clock::time_point now)
{
    if (!at || now < *at)
        return false;
    // Clearing the deadline is what makes it fire only once.
    at.reset();
    return true;
}

} // namespace quillon::botsim
