#pragma once
// How often the bot may be restarted after unexpected ends: at most `limit` restarts within a
// sliding window. A bot that keeps crashing is left stopped instead of being restarted forever.

#include <chrono>
#include <deque>
#include <functional>

namespace quillon {

class RestartAllowance final
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // Where the allowance reads the time; tests give a clock of their own, so nothing waits.
    using Clock = std::function<TimePoint()>;

    RestartAllowance(int limit, std::chrono::milliseconds window,
                     Clock clock = &std::chrono::steady_clock::now);

    // Takes one restart: true when fewer than `limit` were taken within the window (restarts
    // exactly one window old still count). False when the allowance is spent; it then begins
    // afresh, so that the user's next Start is not held to the crashes before it.
    bool take();
    // Forgets every restart taken (AutoRestart was found off).
    void reset();

private:
    int limit_;
    std::chrono::milliseconds window_;
    Clock clock_;
    std::deque<TimePoint> taken_; // oldest first
};

} // namespace quillon
