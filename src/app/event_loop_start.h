#pragma once
// The application's event loop, started once the session bus has settled. Qt's accessibility
// bridge asks Qt's own session connection as QApplication::exec() begins, on the GUI thread and
// with no bound: a bus that takes connections and never answers would hold the panel there for
// good, and so would any window or box shown before it has (each wakes the bridge). So the
// events run in a loop of their own until the bus has settled (within its bound, a bus found
// silent by then kept out of Qt's reach), then in the application's: --status, the log and the
// close signals are served all along.

#include <functional>

namespace quillon {

class SessionBus;

// As QApplication::exec(), which it calls once `bus` has settled; `first` is the first thing the
// application's loop does (what may show a window or a box). An exit asked before that (a --quit
// in the first seconds) ends the application's loop as soon as it runs, with its code, and
// `first` is not done.
int execOnceBusSettled(SessionBus& bus, std::function<void()> first);

} // namespace quillon
