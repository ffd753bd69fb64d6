/*
 * Samples how late a repeating timer fires on its own thread, so a blocked event loop shows up as
 * large values, which the queries reduce to one figure.
 */
#include "lateness_probe.h"

#include <algorithm>

namespace quillon::bench {

LatenessProbe::LatenessProbe()
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(PeriodMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        const qint64 now = clock_.nsecsElapsed();
        lateness_.push_back(static_cast<double>(std::max<qint64>(0, now - due_)) / 1e6);
        // Counting from this firing keeps one long stall from inflating later samples.
        due_ = now + qint64(PeriodMs) * 1000000;
    });
    clock_.start();
    due_ = qint64(PeriodMs) * 1000000;
    timer_.start();
}

double LatenessProbe::worst() const
{
    return lateness_.empty() ? 0 : *std::max_element(lateness_.begin(), lateness_.end());
}

double LatenessProbe::percentile(double p) const
{
    if (lateness_.empty())
        return 0;
    std::vector<double> sorted = lateness_;
    std::sort(sorted.begin(), sorted.end());
    // The rank is truncated: 100 samples at p = 99 give 98.01, so index 98.
    const auto index = static_cast<std::size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1));
    return sorted[index];
}

} // namespace quillon::bench
