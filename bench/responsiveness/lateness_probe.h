#pragma once
// How late the event loop runs a 10 ms timer: the measure of a GUI thread that is away.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <vector>

namespace quillon::bench {

class LatenessProbe final : public QObject
{
public:
    LatenessProbe();

    // Each firing's lateness against the time it was due, in milliseconds.
    double worst() const;
    double percentile(double p) const;
    std::size_t samples() const { return lateness_.size(); }

private:
    static constexpr int PeriodMs = 10;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 due_ = 0;
    std::vector<double> lateness_;
};

} // namespace quillon::bench
