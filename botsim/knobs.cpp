/*
 * Builds the settings of one run from environment variables. It starts from the defaults in Knobs,
 * and each reader overwrites its field only when the text parses, so a bad value leaves the
 * default and a log line. Most readers treat an empty variable as unset. The check on the silence
 * cycle compares two fields and so has to follow the reading of both.
 */
#include "knobs.h"

#include "event_log.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace quillon::botsim {
namespace {

// Gives null for unset and for empty alike, so callers need a single test; the phone body goes
// round this helper because there an empty value counts.
const char* variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

void complain(const char* name, const char* value)
{
    logEvent(std::string("ignoring ") + name + "=\"" + value + "\" (not understood)");
}

std::optional<double> parseSeconds(const char* text)
{
    // strtod reports a range error only through errno and does not clear it on success, so an old
    // error would otherwise spoil a good value.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // The whole text must be a number: "0.2" passes, "5s" stops at the s and is refused. strtod
    // also accepts "inf" and "nan", which the finite check turns away.
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

std::optional<long> parseWhole(const char* text, long low, long high)
{
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The range is checked here with both ends included: for a port, 65535 passes and 65536 is
    // refused.
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
        return std::nullopt;
    return value;
}

void readSeconds(const char* name, double& field)
{
    if (const char* text = variable(name)) {
        if (const auto value = parseSeconds(text))
            field = *value;
        else
            complain(name, text);
    }
}

void readWhole(const char* name, int& field, long low, long high)
{
    if (const char* text = variable(name)) {
        // The cast to int loses nothing as long as callers pass bounds that fit an int; the
        // largest used here is 3600000.
        if (const auto value = parseWhole(text, low, high))
            field = static_cast<int>(*value);
        else
            complain(name, text);
    }
}

// Seconds that may also be "never" (the default of these knobs).
void readOptionalSeconds(const char* name, std::optional<double>& field)
{
    if (const char* text = variable(name)) {
        // Tested before parsing, which would refuse the word. It empties the field, while "0" is
        // kept as zero seconds.
        if (std::string_view(text) == "never")
            field.reset();
        else if (const auto value = parseSeconds(text))
            field = *value;
        else
            complain(name, text);
    }
}

void readSilentMode(SilentMode& field)
{
    if (const char* text = variable("BOTSIM_SILENT_MODE")) {
        if (const auto mode = silentModeNamed(text))
            field = *mode;
        else
            complain("BOTSIM_SILENT_MODE", text);
    }
}

void readFlag(const char* name, bool& field)
{
    if (const char* text = variable(name)) {
        const std::string_view value(text);
        // The comparison is exact, so "Yes" or "TRUE" is reported and the field keeps its value.
        if (value == "1" || value == "yes" || value == "true")
            field = true;
        else if (value == "0" || value == "no" || value == "false")
            field = false;
        else
            complain(name, text);
    }
}

} // namespace

// Matches lower-case names exactly and trims nothing; the HTTP route trims its body before
// calling.
std::optional<SilentMode> silentModeNamed(std::string_view name)
{
    if (name == "hang")
        return SilentMode::Hang;
    if (name == "closed")
        return SilentMode::Closed;
    return std::nullopt;
}

const char* silentModeName(SilentMode mode)
{
    return mode == SilentMode::Closed ? "closed" : "hang";
}

Knobs readKnobs()
{
    Knobs knobs;
    readWhole("BOTSIM_PORT", knobs.port, 1, 65535);
    if (const char* text = variable("BOTSIM_PAIR_AFTER")) {
        const auto value = parseSeconds(text);
        // Unlike the other optional times, zero here means the same as "never", and "0.0" counts
        // as zero too.
        if (std::string_view(text) == "never" || (value && *value == 0))
            knobs.pairAfterSeconds.reset();
        else if (value)
            knobs.pairAfterSeconds = *value;
        else
            complain("BOTSIM_PAIR_AFTER", text);
    }
    readSeconds("BOTSIM_READY_AFTER", knobs.readyAfterSeconds);
    readSeconds("BOTSIM_QR_ROTATE", knobs.qrRotateSeconds);
    readFlag("BOTSIM_NO_QR", knobs.noQr);
    readWhole("BOTSIM_PHONE_DELAY_MS", knobs.phoneDelayMs, 0, 3600 * 1000);
    readWhole("BOTSIM_PHONE_STATUS", knobs.phoneStatus, 100, 599);
    // Taken as it stands, even empty, so tests can hand the panel an empty phone reply.
    if (const char* body = std::getenv("BOTSIM_PHONE_BODY"))
        knobs.phoneBody = body;
    readFlag("BOTSIM_SEND_REFUSE", knobs.sendRefuse);
    if (const char* text = variable("BOTSIM_CRASH_AFTER")) {
        if (const auto value = parseSeconds(text))
            knobs.crashAfterSeconds = *value;
        else
            complain("BOTSIM_CRASH_AFTER", text);
    }
    readFlag("BOTSIM_NO_BROWSER", knobs.noBrowser);
    readOptionalSeconds("BOTSIM_SILENT_AFTER", knobs.silentAfterSeconds);
    readSilentMode(knobs.silentMode);
    readOptionalSeconds("BOTSIM_SILENT_FOR", knobs.silentForSeconds);
    readOptionalSeconds("BOTSIM_SILENT_EVERY", knobs.silentEverySeconds);
    // A cycle needs silent periods that end, and answers between them.
    if (knobs.silentEverySeconds &&
        (!knobs.silentForSeconds || *knobs.silentEverySeconds <= *knobs.silentForSeconds)) {
        // With 5 seconds of silence, a cycle of 8 leaves 3 seconds of answers, while a cycle of 5
        // leaves none and is dropped. The single silence stays in force.
        logEvent("ignoring BOTSIM_SILENT_EVERY: it needs BOTSIM_SILENT_FOR, shorter than it");
        knobs.silentEverySeconds.reset();
    }
    readOptionalSeconds("BOTSIM_BROWSER_END_AFTER", knobs.browserEndAfterSeconds);
    readOptionalSeconds("BOTSIM_SESSION_END_AFTER", knobs.sessionEndAfterSeconds);
    readFlag("BOTSIM_PHONE_DRIP", knobs.phoneDrip);
    readFlag("BOTSIM_SEND_DRIP", knobs.sendDrip);
    return knobs;
}

} // namespace quillon::botsim
