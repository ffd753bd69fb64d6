// Bot: the stand-in for the messaging bot that Quillon Control supervises.
//
// Started without arguments in the panel's application folder, it behaves as the panel expects
// of the real bot: it writes start.txt, shows pairing codes in qr.txt until a phone "scans"
// one, stores a session in .wwebjs_auth and .wwebjs_cache, writes ws.txt when ready, serves
// GET /phone and POST /send on 127.0.0.1, counts sent messages in log/message-counter.txt, and
// runs a child process named "chromium" ("chromium.exe" on Windows: a copy of itself in
// .local-chromium). It writes nothing outside its working folder and prints one line per event
// on stderr.
//
// Knobs (environment variables; unset means the value in brackets):
//   BOTSIM_PORT            TCP port of the HTTP service [3033]
//   BOTSIM_PAIR_AFTER      seconds from the first code to the simulated scan [10];
//                          0 or "never": only POST /sim/scan pairs
//   BOTSIM_READY_AFTER     seconds until ready when a session is stored [2]
//   BOTSIM_QR_ROTATE       seconds between new codes in qr.txt [20]; 0: the first code stays
//   BOTSIM_NO_QR=1         skip the code stage: store a session and become ready at once
//   BOTSIM_PHONE_DELAY_MS  wait this long before answering GET /phone [0]
//   BOTSIM_PHONE_STATUS    status code of GET /phone [200]
//   BOTSIM_PHONE_BODY      body of GET /phone [{"phone":"919800000001"}]
//   BOTSIM_SEND_REFUSE=1   every POST /send (once ready) answers 400 without "success"
//   BOTSIM_CRASH_AFTER     seconds after start to exit abruptly with code 3 [never]
//   BOTSIM_NO_BROWSER=1    start no "chromium" child
// Misbehaviour on cue; the times are seconds after ready, counted again from each ready after a
// session has ended and paired anew (the browser ends once: there is one):
//   BOTSIM_SILENT_AFTER    the HTTP service falls silent [never]
//   BOTSIM_SILENT_MODE     hang: connections are taken and never answered (held, at most 64,
//                          each at most 10 min); closed: the port is given up, connections are
//                          refused [hang]
//   BOTSIM_SILENT_FOR      seconds silent before it answers again [for ever]
//   BOTSIM_SILENT_EVERY    a cycle: seconds from one silent period's start to the next; needs
//                          BOTSIM_SILENT_FOR, shorter than it [off]
//   BOTSIM_BROWSER_END_AFTER  the "chromium" child ends; the bot lives on and serves [never]
//   BOTSIM_SESSION_END_AFTER  the session ends: ws.txt and the stored session are deleted and
//                          pairing starts over with a new code in qr.txt [never]
//   BOTSIM_PHONE_DRIP=1    GET /phone sends its head, then one byte of body a second, for ever
//   BOTSIM_SEND_DRIP=1     the same for POST /send (checked and counted as usual)
// Seconds may have a fraction ("0.2"). Flags take 1/yes/true or 0/no/false.
//
// Test endpoints: POST /sim/scan scans the code shown (202; 409 when no code waits);
// GET /sim/state answers {"stage":...,"codes_shown":...,"sent":...,"pid":...,"browser_pid":...,
// "serving":...,"held":...}; POST /sim/silence (body "hang", the default, or "closed") falls
// silent now, after answering; POST /sim/answer ends a hang; POST /sim/end-browser and
// POST /sim/end-session end them now (202; 409 when there is none). The /sim/ routes still
// answer while the service hangs. SIGUSR1 (POSIX) ends any silence.
//
// Exit codes: 0 after SIGTERM or SIGINT (Windows: Ctrl-C, Ctrl-Break), 2 when the port is
// taken, 3 for BOTSIM_CRASH_AFTER.

#include "bot_files.h"
#include "bot_state.h"
#include "browser.h"
#include "event_log.h"
#include "faults.h"
#include "http_service.h"
#include "knobs.h"
#include "message_counter.h"
#include "system.h"
#include "timeline.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::botsim {
namespace {

constexpr auto Step = std::chrono::milliseconds(50);

int runBot()
{
    const Knobs knobs = readKnobs();
    BotState state;
    MessageCounter counter(contract::CounterFile);
    HttpService service(knobs, state, counter);
    // The port first: a second bot must not touch the first one's files.
    if (!service.bind()) {
        logEvent("error: cannot listen on 127.0.0.1:" + std::to_string(knobs.port) +
                 " (port taken?)");
        return 2;
    }
    // The browser before any thread exists; see startBrowser.
    ProcessId browser = knobs.noBrowser ? -1 : startBrowser();
    state.browserPid = browser > 0 ? browser : 0;
    watchStopRequests();
    service.start();
    logEvent("listening on http://127.0.0.1:" + std::to_string(knobs.port));

    Timeline timeline(knobs, state);
    Faults faults(knobs, state, timeline, service);
    timeline.begin();
    const auto started = std::chrono::steady_clock::now();
    std::optional<std::string> stopRequest;
    while (!(stopRequest = waitForStopRequest(Step))) {
        if (knobs.crashAfterSeconds &&
            std::chrono::steady_clock::now() - started >=
                std::chrono::duration<double>(*knobs.crashAfterSeconds)) {
            logEvent("crashing now (BOTSIM_CRASH_AFTER)");
            std::_Exit(3);
        }
        if (browser > 0 && browserHasEnded(browser)) {
            browser = -1;
            state.browserPid = 0;
        }
        timeline.advance();
        faults.advance(browser, takeAnswerAgainRequest());
    }
    logEvent("stopping on " + *stopRequest);
    service.stop();
    closeBrowser(browser);
    return 0;
}

} // namespace
} // namespace quillon::botsim

int main(int argc, char** argv)
{
    using namespace quillon::botsim;
    if (argc == 3 && std::string_view(argv[1]) == BrowserArgument)
        return runBrowser(std::atoll(argv[2]));
    return runBot();
}
