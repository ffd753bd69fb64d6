#include "core/service_health.h"

#include "client/bot_service.h"

#include <utility>

namespace quillon {
namespace {

// A server error means the service is up but cannot serve: for the user that is no answer.
constexpr int FirstServerError = 500;

} // namespace

ServiceHealth::ServiceHealth(Clock clock) : clock_(std::move(clock)) {}

void ServiceHealth::checkStarted()
{
    checked_ = true;
    lastCheck_ = clock_();
}

ServiceHealth::Change ServiceHealth::record(const FetchOutcome& outcome)
{
    if (outcome.replied() && outcome.status < FirstServerError) {
        failuresInARow_ = 0;
        const State before = std::exchange(state_, State::Answering);
        if (before == State::Unknown)
            return Change::Answers;
        return before == State::NotAnswering ? Change::AnswersAgain : Change::None;
    }
    lastFailure_ = outcome.replied()
                       ? QStringLiteral("HTTP status %1").arg(outcome.status)
                       : outcome.failure;
    if (++failuresInARow_ < FailuresToAlarm || state_ == State::NotAnswering)
        return Change::None;
    state_ = State::NotAnswering;
    silentSince_ = clock_();
    return Change::StoppedAnswering;
}

ServiceHealth::State ServiceHealth::state() const
{
    return state_;
}

const QString& ServiceHealth::lastFailure() const
{
    return lastFailure_;
}

bool ServiceHealth::checkDue(std::chrono::seconds interval) const
{
    if (interval <= std::chrono::seconds::zero())
        return false;
    // After a failure the next check comes at half the interval: a bot that went silent right
    // after a check is told within two intervals and a deadline, not three.
    const std::chrono::milliseconds wait =
        failuresInARow_ > 0 ? std::chrono::milliseconds(interval) / 2 : interval;
    return !checked_ || clock_() - lastCheck_ >= wait;
}

void ServiceHealth::checkSoon()
{
    checked_ = false;
}

bool ServiceHealth::silentFor(std::chrono::seconds after) const
{
    return state_ == State::NotAnswering && clock_() - silentSince_ >= after;
}

void ServiceHealth::reset()
{
    state_ = State::Unknown;
    failuresInARow_ = 0;
    lastFailure_.clear();
    checked_ = false;
}

} // namespace quillon
