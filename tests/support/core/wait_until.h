#pragma once
// Waiting on a condition with a deadline, the event loop running meanwhile; never a fixed sleep.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace quillon::test {

// Runs the event loop until `condition` holds or `milliseconds` pass; returns the condition.
template <typename Condition> bool waitUntil(Condition condition, int milliseconds = 10000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

} // namespace quillon::test
