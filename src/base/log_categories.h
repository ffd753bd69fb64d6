#pragma once
// The panel's logging categories: one line per event of the bot's life. `QT_LOGGING_RULES`
// ("quillon.http.debug=true", "quillon.*=false") chooses what is written.

#include <QLoggingCategory>

namespace quillon {

Q_DECLARE_LOGGING_CATEGORY(lcSupervisor) // "quillon.supervisor": start, pairing, ready, stop
Q_DECLARE_LOGGING_CATEGORY(lcProcess)    // "quillon.process": launches, ends, kills
Q_DECLARE_LOGGING_CATEGORY(lcHttp)       // "quillon.http": requests to the bot that failed
Q_DECLARE_LOGGING_CATEGORY(lcBus)        // "quillon.bus": the session bus silent, and back

} // namespace quillon
