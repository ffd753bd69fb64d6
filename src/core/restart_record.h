#pragma once
// The one record of the bot's restarts after unexpected ends and long silences (AutoRestart).
// The first few come at once; once that allowance is spent, each next restart waits twice as
// long as the one before, up to the longest wait, and a failure after the longest wait ends the
// restarts: a bot that keeps failing is tried less and less often, then left for the user. A bot
// that stays ready long enough has recovered: its record is cleared, as the user's Start clears it.

#include <chrono>
#include <functional>
#include <optional>

namespace quillon {

class RestartRecord final
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // Where the record reads the time; tests give a clock of their own, so nothing waits.
    using Clock = std::function<TimePoint()>;

    struct Limits
    {
        // Restarts taken at once before the waits begin.
        int allowance = 3;
        // The window the allowance is meant for: the first wait after it is twice this, so a bot
        // that spent its allowance gets no more than that in any window from then on.
        std::chrono::milliseconds window = std::chrono::minutes(5);
        std::chrono::milliseconds longestWait = std::chrono::hours(1);
        // How long the bot must stay ready for its record to be cleared.
        std::chrono::milliseconds clearAfterReady = std::chrono::minutes(10);
    };

    struct Decision
    {
        enum class Kind { Now, Later, Stopped };
        Kind kind = Kind::Now;
        std::chrono::milliseconds wait{0}; // for Later
        bool operator==(const Decision&) const = default;
    };

    explicit RestartRecord(Limits limits, Clock clock = &std::chrono::steady_clock::now);

    // A failure calls for a restart: now, after a wait, or none any more. A Stopped record begins
    // afresh, so that the user's next Start is not held to the failures before it.
    Decision take();
    // The bot's session became ready (it answers), and stopped being so. A ready spell of at
    // least `clearAfterReady` clears the record, whether it has ended or still goes on when the
    // next failure comes.
    void readyBegins();
    void readyEnds();
    // Forgets every restart taken (the user's Start, AutoRestart found off).
    void clear();
    // Restarts taken since the record was last cleared.
    int taken() const { return taken_; }
    // Whether the next failure would be the first to count: for the log's one line that the
    // record was cleared.
    bool clean() const { return taken_ == 0; }

private:
    bool clearIfReadyLongEnough(TimePoint now);

    Limits limits_;
    Clock clock_;
    int taken_ = 0;
    std::chrono::milliseconds lastWait_{0};
    std::optional<TimePoint> readySince_;
};

} // namespace quillon
