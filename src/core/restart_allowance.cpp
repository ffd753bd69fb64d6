/*
 * Keeps the times of granted restarts in a queue and grants another while fewer than the limit
 * remain in the window.
 */
#include "core/restart_allowance.h"

#include <utility>

namespace quillon {

RestartAllowance::RestartAllowance(int limit, std::chrono::milliseconds window, Clock clock)
    : limit_(limit), window_(window), clock_(std::move(clock))
{
}

bool RestartAllowance::take()
{
    const TimePoint now = clock_();
    // Times are appended in order, so expired ones are at the front.
    while (!taken_.empty() && now - taken_.front() > window_)
        taken_.pop_front();
    if (static_cast<int>(taken_.size()) >= limit_) {
        taken_.clear();
        return false;
    }
    taken_.push_back(now);
    return true;
}

void RestartAllowance::reset()
{
    taken_.clear();
}

} // namespace quillon
