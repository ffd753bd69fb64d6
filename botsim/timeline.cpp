#include "timeline.h"

#include "bot_files.h"
#include "event_log.h"
#include "pairing_code.h"
#include "system.h"

#include <cstdio>
#include <string>

namespace quillon::botsim {
namespace {

std::string Seconds(double seconds)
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

void Timeline::Begin()
{
    // Markers of an earlier run would tell the panel about a session this run has not loaded.
    RemoveMarker(contract::QrMarker);
    RemoveMarker(contract::ReadyMarker);
    WriteFileAtomically(contract::StartMarker, std::to_string(CurrentProcessId()) + "\n");
    LogEvent("started; wrote start.txt");

    if (HasStoredSession()) {
        state_.stage = Stage::Starting;
        readyAt_ = After(knobs_.readyAfterSeconds);
        LogEvent("stored session found in .wwebjs_auth; ready in " +
                 Seconds(knobs_.readyAfterSeconds));
    } else if (knobs_.noQr) {
        LogEvent("no stored session; pairing without a code (BOTSIM_NO_QR)");
        Pair();
    } else {
        state_.stage = Stage::Pairing;
        ShowNewCode();
        if (knobs_.pairAfterSeconds) {
            pairAt_ = After(*knobs_.pairAfterSeconds);
            LogEvent("the phone will scan the code in " + Seconds(*knobs_.pairAfterSeconds));
        } else {
            LogEvent("waiting for POST /sim/scan to scan the code");
        }
    }
}

void Timeline::Advance()
{
    const auto now = Clock::now();
    switch (state_.stage.load()) {
    case Stage::Starting:
        if (now >= readyAt_)
            BecomeReady();
        break;
    case Stage::Pairing:
        if (state_.scanRequested.exchange(false) || (pairAt_ && now >= *pairAt_))
            Pair();
        else if (knobs_.qrRotateSeconds > 0 && now >= nextCodeAt_)
            ShowNewCode();
        break;
    case Stage::Ready:
        break;
    }
}

void Timeline::ShowNewCode()
{
    const std::string code = MakePairingCode(random_);
    WriteFileAtomically(contract::QrMarker, code);
    const int shown = ++state_.codesShown;
    nextCodeAt_ = After(knobs_.qrRotateSeconds);
    LogEvent("pairing code " + std::to_string(shown) + " in qr.txt (" +
             std::to_string(code.size()) + " characters)");
}

void Timeline::Pair()
{
    StoreSession();
    RemoveMarker(contract::QrMarker);
    LogEvent("code scanned: session stored in .wwebjs_auth and .wwebjs_cache; qr.txt deleted");
    BecomeReady();
}

void Timeline::BecomeReady()
{
    // Ready before ws.txt appears: whoever sees ws.txt may send at once.
    state_.stage = Stage::Ready;
    // The panel runs its online step (fetch the phone, ready tray image) when ws.txt and
    // start.txt are both there, and then deletes start.txt; while ws.txt is missing it leaves
    // start.txt alone. So the start.txt written at start is normally still in place here, and
    // writing it again changes nothing; should it have been removed in between, this brings the
    // online step back. Either way the panel goes online exactly once for this pairing, since a
    // run becomes ready once. start.txt goes first so ws.txt never shows up without it.
    WriteFileAtomically(contract::StartMarker, std::to_string(CurrentProcessId()) + "\n");
    WriteFileAtomically(contract::ReadyMarker, "ready\n");
    LogEvent("session ready; wrote ws.txt (and start.txt again)");
}

Timeline::Clock::time_point Timeline::After(double seconds)
{
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace quillon::botsim
