#include "timeline.h"

#include "bot_files.h"
#include "event_log.h"
#include "pairing_code.h"
#include "system.h"

#include <cstdio>
#include <string>

namespace quillon::botsim {
namespace {

std::string secondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

} // namespace

Timeline::Timeline(const Knobs& knobs, BotState& state)
    : knobs_(knobs), state_(state), random_(std::random_device{}())
{
}

void Timeline::begin()
{
    // Markers of an earlier run would tell the panel about a session this run has not loaded.
    removeMarker(contract::QrMarker);
    removeMarker(contract::ReadyMarker);
    writeFileAtomically(contract::StartMarker, std::to_string(currentProcessId()) + "\n");
    logEvent("started; wrote start.txt");

    if (hasStoredSession()) {
        state_.stage = Stage::Starting;
        readyAt_ = after(knobs_.readyAfterSeconds);
        logEvent("stored session found in .wwebjs_auth; ready in " +
                 secondsText(knobs_.readyAfterSeconds));
    } else if (knobs_.noQr) {
        logEvent("no stored session; pairing without a code (BOTSIM_NO_QR)");
        pair();
    } else {
        startPairing();
    }
}

void Timeline::advance()
{
    const auto now = Clock::now();
    switch (state_.stage.load()) {
    case Stage::Starting:
        if (now >= readyAt_)
            becomeReady();
        break;
    case Stage::Pairing:
        if (state_.scanRequested.exchange(false) || (pairAt_ && now >= *pairAt_))
            pair();
        else if (knobs_.qrRotateSeconds > 0 && now >= nextCodeAt_)
            showNewCode();
        break;
    case Stage::Ready:
        break;
    }
}

void Timeline::endSession()
{
    if (state_.stage != Stage::Ready)
        return;
    // ws.txt first: the panel learns of the end before anything else changes.
    removeMarker(contract::ReadyMarker);
    forgetSession();
    logEvent("session ended: ws.txt and the stored session deleted");
    startPairing();
}

void Timeline::startPairing()
{
    state_.stage = Stage::Pairing;
    state_.scanRequested = false;
    showNewCode();
    if (knobs_.pairAfterSeconds) {
        pairAt_ = after(*knobs_.pairAfterSeconds);
        logEvent("the phone will scan the code in " + secondsText(*knobs_.pairAfterSeconds));
    } else {
        pairAt_.reset();
        logEvent("waiting for POST /sim/scan to scan the code");
    }
}

void Timeline::showNewCode()
{
    const std::string code = makePairingCode(random_);
    writeFileAtomically(contract::QrMarker, code);
    const int shown = ++state_.codesShown;
    nextCodeAt_ = after(knobs_.qrRotateSeconds);
    logEvent("pairing code " + std::to_string(shown) + " in qr.txt (" +
             std::to_string(code.size()) + " characters)");
}

void Timeline::pair()
{
    storeSession();
    removeMarker(contract::QrMarker);
    logEvent("code scanned: session stored in .wwebjs_auth and .wwebjs_cache; qr.txt deleted");
    becomeReady();
}

void Timeline::becomeReady()
{
    // Ready before ws.txt appears: whoever sees ws.txt may send at once.
    state_.stage = Stage::Ready;
    // The panel runs its online step (fetch the phone, ready tray image) when ws.txt and
    // start.txt are both there, and then deletes start.txt; while ws.txt is missing it leaves
    // start.txt alone. So the start.txt written at start is normally still in place here, and
    // writing it again changes nothing; should it have been removed in between, this brings the
    // online step back. Either way the panel goes online exactly once for this pairing, since a
    // pairing becomes ready once. start.txt goes first so ws.txt never shows up without it.
    writeFileAtomically(contract::StartMarker, std::to_string(currentProcessId()) + "\n");
    writeFileAtomically(contract::ReadyMarker, "ready\n");
    ++state_.timesReady;
    logEvent("session ready; wrote ws.txt (and start.txt again)");
}

Timeline::Clock::time_point Timeline::after(double seconds)
{
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace quillon::botsim
