/*
 * Merges what the test routes ask for, what the plan says is due and the signal to answer again,
 * and carries it out in one step of the main loop. fallSilent and answerAgain tell both the
 * service and the plan, so a silence started or cut short by hand also moves the timers.
 */
#include "faults.h"

#include "browser.h"
#include "event_log.h"

namespace quillon::botsim {

Faults::Faults(const Knobs& knobs, BotState& state, Timeline& timeline, HttpService& service)
    : knobs_(knobs), state_(state), timeline_(timeline), service_(service), plan_(knobs)
{
}

void Faults::advance(ProcessId browser, bool answerAgainAsked)
{
    const auto now = FaultPlan::Clock::now();
    // Comparing a counter instead of the stage also catches a session that became ready and ended
    // between two steps. This runs before due, so a delay of 0 takes effect in the same step.
    if (const int timesReady = state_.timesReady; timesReady != timesReadySeen_) {
        timesReadySeen_ = timesReady;
        plan_.becameReady(now);
    }
    const DueFaults due = plan_.due(now);

    // exchange reads and clears the request at once, so one arriving meanwhile is not lost. A
    // request wins over a due silence, and its mode is used.
    if (state_.silenceRequested.exchange(false))
        fallSilent(state_.silenceMode, now);
    else if (due.fallSilent)
        fallSilent(knobs_.silentMode, now);
    if (answerAgainAsked)
        logEvent("SIGUSR1: the silence ends");
    // The request is cleared even when the service is not silent, so it cannot cut short a later
    // silence.
    if ((state_.answerRequested.exchange(false) || answerAgainAsked || due.answerAgain) &&
        service_.silent())
        answerAgain();
    // The request is tested first: with the timer in front, || would skip the exchange and leave
    // the request for the next step.
    if (state_.browserEndRequested.exchange(false) || due.endBrowser)
        endBrowser(browser);
    if (state_.sessionEndRequested.exchange(false) || due.endSession)
        endSession();
    service_.advance();
}

void Faults::fallSilent(SilentMode mode, FaultPlan::Clock::time_point now)
{
    service_.fallSilent(mode);
    plan_.silenceBegan(now);
}

void Faults::answerAgain()
{
    service_.answerAgain();
    plan_.silenceEnded();
}

void Faults::endBrowser(ProcessId browser)
{
    if (browser <= 0)
        return;
    // The bot lives on without it; the main loop collects it and clears browser_pid.
    logEvent("the browser ends now; the bot goes on");
    closeBrowser(browser);
}

void Faults::endSession()
{
    // Outside Ready there is no session to end; the request is dropped, not kept for later.
    if (state_.stage != Stage::Ready)
        return;
    timeline_.endSession();
    plan_.sessionEnded();
}

} // namespace quillon::botsim
