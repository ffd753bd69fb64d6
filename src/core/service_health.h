#pragma once
// Whether the bot's service answers, judged from the checks the panel makes while the session is
// ready (the online step's request for the phone, the periodic refresh, the health checks). A
// process that lives is not a bot that serves: a wedged browser or session leaves the process
// up and the port silent. Two failed checks in a row make the bot "not answering"; the first
// answer after that makes it answer again. When checks are due and when a silent bot is due for
// a restart follow from the same record. Time comes from an injected clock, so that a test of
// the outcomes needs no waiting.

#include <QString>

#include <chrono>
#include <functional>

namespace quillon {

struct FetchOutcome;

class ServiceHealth final
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    enum class State { Unknown, Answering, NotAnswering };
    // What a check's outcome changed, for what the panel shows and tells.
    enum class Change { None, Answers, StoppedAnswering, AnswersAgain };

    // Failed checks in a row that make the bot not answering: one may be a hiccup.
    static constexpr int FailuresToAlarm = 2;

    explicit ServiceHealth(Clock clock = &std::chrono::steady_clock::now);

    // A check goes out now: the next is due an interval from here.
    void checkStarted();
    // The check's outcome: an answer is any reply below status 500; no reply (refused, reset,
    // timed out, past its deadline) or a 5xx is a failure.
    Change record(const FetchOutcome& outcome);

    State state() const;
    // Why the last failed check failed, in words ("Connection refused", "HTTP status 503").
    const QString& lastFailure() const;

    // Whether a check is due after `interval` since the last one began, or half of it after a
    // failed one (0: checks are off).
    bool checkDue(std::chrono::seconds interval) const;
    // The next check is due at once (something suggests the service may have gone).
    void checkSoon();
    // Whether the bot has not answered for `after` (since it became not answering).
    bool silentFor(std::chrono::seconds after) const;

    // Forgets everything: a new run, or a session that ended and must be ready again.
    void reset();

private:
    Clock clock_;
    State state_ = State::Unknown;
    int failuresInARow_ = 0;
    QString lastFailure_;
    bool checked_ = false;
    TimePoint lastCheck_{};
    TimePoint silentSince_{};
};

} // namespace quillon
