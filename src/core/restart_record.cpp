#include "core/restart_record.h"

#include <algorithm>
#include <utility>

namespace quillon {

RestartRecord::RestartRecord(Limits limits, Clock clock)
    : limits_(limits), clock_(std::move(clock))
{
}

RestartRecord::Decision RestartRecord::take()
{
    const TimePoint now = clock_();
    clearIfReadyLongEnough(now);
    readySince_.reset(); // a failure ends any ready spell
    if (taken_ < limits_.allowance) {
        ++taken_;
        return {Decision::Kind::Now};
    }
    if (lastWait_ >= limits_.longestWait) {
        // It failed even after the longest wait: trying on would only wake the user hourly.
        clear();
        return {Decision::Kind::Stopped};
    }
    lastWait_ = lastWait_.count() == 0 ? 2 * limits_.window : 2 * lastWait_;
    lastWait_ = std::min(lastWait_, limits_.longestWait);
    ++taken_;
    return {Decision::Kind::Later, lastWait_};
}

void RestartRecord::readyBegins()
{
    if (!readySince_)
        readySince_ = clock_();
}

void RestartRecord::readyEnds()
{
    clearIfReadyLongEnough(clock_());
    readySince_.reset();
}

void RestartRecord::clear()
{
    taken_ = 0;
    lastWait_ = std::chrono::milliseconds(0);
}

bool RestartRecord::clearIfReadyLongEnough(TimePoint now)
{
    if (!readySince_ || now - *readySince_ < limits_.clearAfterReady)
        return false;
    clear();
    return true;
}

} // namespace quillon
