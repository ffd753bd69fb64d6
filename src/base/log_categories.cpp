#include "base/log_categories.h"

namespace quillon {

Q_LOGGING_CATEGORY(lcSupervisor, "quillon.supervisor", QtInfoMsg)
Q_LOGGING_CATEGORY(lcProcess, "quillon.process", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHttp, "quillon.http", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBus, "quillon.bus", QtInfoMsg)

} // namespace quillon
