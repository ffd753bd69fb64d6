#pragma once
// What the bot needs of its operating system beyond the standard library: its process id, the
// requests to stop (POSIX signals, Windows console events), the request to answer again (POSIX
// SIGUSR1) and the options of its listening socket. One file per OS.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quillon::botsim {

using ProcessId = std::int64_t;

ProcessId currentProcessId();

// Starts listening for requests to stop: SIGTERM and SIGINT on POSIX, Ctrl-C, Ctrl-Break and
// the console closing on Windows. Call it before any thread exists: on POSIX every later thread
// inherits the blocked signals, so no handler runs at an awkward moment.
void watchStopRequests();

// Waits up to `step` for a request to stop; what asked ("SIGTERM", "Ctrl-C", ...), or nothing
// when the step passed quietly (or another request came; see below).
std::optional<std::string> waitForStopRequest(std::chrono::milliseconds step);

// Whether a test asked a silent HTTP service to answer again since the last call: SIGUSR1 on
// POSIX, taken by waitForStopRequest. Windows has no such signal: never there (the time knobs
// end a silence).
bool takeAnswerAgainRequest();

// Options of the HTTP service's listening socket: a second bot must not share the port, a
// restart must not be blocked by old connections, and the browser child must not hold it.
void prepareListeningSocket(std::uintptr_t socket);

} // namespace quillon::botsim
