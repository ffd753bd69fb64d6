#include "core/interval_timer.h"

namespace quillon {

IntervalTimer::IntervalTimer(QObject* parent) : QObject(parent)
{
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &IntervalTimer::ticked);
}

int IntervalTimer::interval() const
{
    return timer_.isActive() ? timer_.interval() : 0;
}

void IntervalTimer::setInterval(int milliseconds)
{
    if (milliseconds <= 0) {
        timer_.stop();
        return;
    }
    // Restarting on the same interval would push the next tick away; leave a running timer be.
    if (timer_.isActive() && timer_.interval() == milliseconds)
        return;
    timer_.start(milliseconds);
}

} // namespace quillon
