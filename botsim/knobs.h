#pragma once
// How one run of the stand-in bot behaves. Every field comes from one BOTSIM_* environment
// variable (listed at the top of main.cpp and in README.md); unset means the demo's default.

#include "bot/contract.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillon::botsim {

// How the HTTP service falls silent: it takes connections and never answers (Hang), or it stops
// listening, so connections are refused (Closed).
enum class SilentMode { Hang, Closed };

struct Knobs
{
    int port = contract::BotPort;
    std::optional<double> pairAfterSeconds = 10.0; // nothing: pair only on POST /sim/scan
    double readyAfterSeconds = 2.0;                // with a stored session
    double qrRotateSeconds = 20.0;                 // 0: the first code stays
    bool noQr = false;
    int phoneDelayMs = 0;
    int phoneStatus = 200;
    std::string phoneBody = R"({"phone":"919800000001"})";
    bool sendRefuse = false;
    std::optional<double> crashAfterSeconds;
    bool noBrowser = false;
    // Misbehaviour on cue, counted from ready (nothing: never).
    std::optional<double> silentAfterSeconds;
    SilentMode silentMode = SilentMode::Hang;
    std::optional<double> silentForSeconds;   // nothing: silent for ever
    std::optional<double> silentEverySeconds; // from one silent period's start to the next
    std::optional<double> browserEndAfterSeconds;
    std::optional<double> sessionEndAfterSeconds;
    bool phoneDrip = false;
    bool sendDrip = false;
};

// Reads the knobs from the environment. A value that does not parse is reported on stderr and
// the default kept: a typo must not turn the demo into something else silently.
Knobs readKnobs();

// "hang" and "closed", as BOTSIM_SILENT_MODE and POST /sim/silence name them.
std::optional<SilentMode> silentModeNamed(std::string_view name);
const char* silentModeName(SilentMode mode);

} // namespace quillon::botsim
