// The service's health as a table: the outcomes of the checks in order, on a clock the test moves
// by hand, and what each changes (the state, and what the panel tells: nothing, ready, not
// answering, answering again); then when checks and restarts come due.
#include "core/service_health.h"

#include "client/bot_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon {
namespace {

using std::chrono::seconds;
using Change = ServiceHealth::Change;
using State = ServiceHealth::State;

// The body is the same for any status, so cases such as 404 and 500 differ by the status alone.
FetchOutcome answer(int status = 200)
{
    return {QStringLiteral("{\"phone\":\"919800000001\"}"), status, {}};
}
// No HTTP status arrives without a reply, so the status is 0 and the body empty. The reason is the
// text that lastFailure() is expected to give back unchanged.
FetchOutcome noReply(const char* why)
{
    return {{}, 0, QString::fromLatin1(why)};
}
// These must stay above `Cases`, which copies them: objects of one file are initialised in the
// order they are written.
const FetchOutcome TimedOut = noReply("Connection timed out");
const FetchOutcome Refused = noReply("Connection refused");
const FetchOutcome Reset = noReply("Connection reset by peer");
const FetchOutcome PastDeadline =
    noReply("Connection timed out (no complete reply within 10 s)");

struct Step
{
    FetchOutcome outcome;
    // What record() returns for this outcome. It differs from the state: a further failure while
    // not answering leaves the state as it is and tells None.
    Change told;
    State after;
};

struct Case
{
    std::string name;
    std::vector<Step> steps;
    // An answer does not clear this text: after a refused connection and then an answer it is
    // still "Connection refused". It stays empty when no step failed.
    QString lastFailure; // after the last step
};

// The first failure changes neither the state nor what is told, and the second in a row gives
// StoppedAnswering. An answer in between sets the count back, so failure, answer, failure stays
// Answering. The status decides what a reply is worth: 499 is an answer, 500 a failure whose text
// is made from the status. Answers is told when the state was Unknown, even after one failure, and
// AnswersAgain when it was NotAnswering.
const Case Cases[] = {
    {"AFirstAnswerMakesTheBotReady", {{answer(), Change::Answers, State::Answering}}, {}},
    {"AnyStatusBelow500IsAnAnswer",
     {{answer(404), Change::Answers, State::Answering},
      {answer(499), Change::None, State::Answering}},
     {}},
    {"OneFailureIsAHiccupTwoInARowAreNotAnswering",
     {{answer(), Change::Answers, State::Answering},
      {TimedOut, Change::None, State::Answering},
      {Refused, Change::StoppedAnswering, State::NotAnswering}},
     QStringLiteral("Connection refused")},
    {"AnAnswerBetweenFailuresStartsTheCountAfresh",
     {{answer(), Change::Answers, State::Answering},
      {Reset, Change::None, State::Answering},
      {answer(), Change::None, State::Answering},
      {Reset, Change::None, State::Answering}},
     QStringLiteral("Connection reset by peer")},
    {"AServerErrorIsAFailure",
     {{answer(), Change::Answers, State::Answering},
      {answer(500), Change::None, State::Answering},
      {answer(503), Change::StoppedAnswering, State::NotAnswering}},
     QStringLiteral("HTTP status 503")},
    {"NotAnsweringIsToldOnceHoweverLongItLasts",
     {{answer(), Change::Answers, State::Answering},
      {TimedOut, Change::None, State::Answering},
      {PastDeadline, Change::StoppedAnswering, State::NotAnswering},
      {Refused, Change::None, State::NotAnswering},
      {TimedOut, Change::None, State::NotAnswering}},
     QStringLiteral("Connection timed out")},
    {"TheFirstAnswerAfterSilenceIsToldAsAnsweringAgain",
     {{answer(), Change::Answers, State::Answering},
      {TimedOut, Change::None, State::Answering},
      {Refused, Change::StoppedAnswering, State::NotAnswering},
      {answer(500), Change::None, State::NotAnswering},
      {PastDeadline, Change::None, State::NotAnswering},
      {answer(), Change::AnswersAgain, State::Answering},
      {answer(), Change::None, State::Answering}},
     QStringLiteral("Connection timed out (no complete reply within 10 s)")},
    {"AFailedFirstRequestCountsAsTheFirstFailure",
     {{TimedOut, Change::None, State::Unknown},
      {Refused, Change::StoppedAnswering, State::NotAnswering}},
     QStringLiteral("Connection refused")},
    {"AFailedFirstRequestThenAnAnswerIsReady",
     {{Refused, Change::None, State::Unknown}, {answer(), Change::Answers, State::Answering}},
     QStringLiteral("Connection refused")},
};

// Turns a change into words, so that a failed comparison prints "answers again" and not a bare
// enum value.
const char* nameOf(Change change)
{
    switch (change) {
    case Change::None:
        return "nothing";
    case Change::Answers:
        return "answers";
    case Change::StoppedAnswering:
        return "stopped answering";
    case Change::AnswersAgain:
        return "answers again";
    }
    // Reached only by a value outside the enumerators. With no default label in the switch, a
    // compiler can warn when a new Change is not handled here.
    return "?";
}

class ServiceHealthOutcomes : public ::testing::TestWithParam<Case>
{
};

TEST_P(ServiceHealthOutcomes, TellEachChangeOnceInOrder)
{
    // No clock is passed in, because the table checks the order of outcomes and not the time
    // between them.
    ServiceHealth health;
    int step = 0;
    for (const Step& s : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(++step));
        // record() must run before state() is read, as it is the call that moves the state.
        // EXPECT_STREQ compares the text, not the pointers.
        EXPECT_STREQ(nameOf(health.record(s.outcome)), nameOf(s.told));
        EXPECT_EQ(health.state(), s.after);
    }
    EXPECT_EQ(health.lastFailure(), GetParam().lastFailure);
}

// The case name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, ServiceHealthOutcomes, ::testing::ValuesIn(Cases),
                         [](const auto& row) { return row.param.name; });

// ---- When checks and restarts come due, on a clock moved by hand -----------------------------

class ServiceHealthTime : public ::testing::Test
{
protected:
    // Declared before `health`, whose clock reads it through `this`: members are initialised in
    // the order of declaration, so the time is set before the clock could be asked.
    ServiceHealth::TimePoint now{std::chrono::hours(1000)};
    ServiceHealth health{[this] { return now; }};
};

TEST_F(ServiceHealthTime, ACheckIsDueAnIntervalAfterTheLastBeganAndNeverWhenOff)
{
    EXPECT_TRUE(health.checkDue(seconds(30))) << "nothing checked yet";
    health.checkStarted();
    // The bound is inclusive: with an interval of 30 s a check is not due at 29 s and is due at 30
    // s.
    now += seconds(29);
    EXPECT_FALSE(health.checkDue(seconds(30)));
    now += seconds(1);
    EXPECT_TRUE(health.checkDue(seconds(30)));
    EXPECT_FALSE(health.checkDue(seconds(0))) << "0 turns the checks off";
    // This start makes the next check wait a full interval again. The clock does not move
    // afterwards, so the check is due below because of checkSoon() alone.
    health.checkStarted();
    health.checkSoon();
    EXPECT_TRUE(health.checkDue(seconds(30))) << "asked for at once";
}

TEST_F(ServiceHealthTime, AfterAFailureTheNextCheckComesAtHalfTheInterval)
{
    health.record(answer());
    health.checkStarted();
    // The wait runs from checkStarted(), not from the failure. Half of 30 s is 15 s: the failure
    // comes at 10 s, 4 s more make 14 and nothing is due, and one more second makes 15.
    now += seconds(10);
    health.record(TimedOut); // the check's deadline
    now += seconds(4);
    EXPECT_FALSE(health.checkDue(seconds(30)));
    now += seconds(1);
    EXPECT_TRUE(health.checkDue(seconds(30))) << "15 s after the failed check began";
    // A new check begins and succeeds, so the same 15 s that were enough after the failure no
    // longer are.
    health.checkStarted();
    health.record(answer());
    now += seconds(15);
    EXPECT_FALSE(health.checkDue(seconds(30))) << "answering again: the whole interval";
}

TEST_F(ServiceHealthTime, ARestartIsDueOnlyAfterBeingSilentThatLong)
{
    health.record(answer());
    health.record(TimedOut);
    // These 500 s pass after a single failure and must not count later: the silence begins with
    // the second failure, which changes the state.
    now += seconds(500);
    EXPECT_FALSE(health.silentFor(seconds(120))) << "one failure is no silence";
    health.record(TimedOut); // not answering from here
    // Measured from the second failure, 119 s are too few and 120 s are enough, so this bound is
    // inclusive too.
    now += seconds(119);
    EXPECT_FALSE(health.silentFor(seconds(120)));
    now += seconds(1);
    EXPECT_TRUE(health.silentFor(seconds(120)));
    health.record(answer());
    EXPECT_FALSE(health.silentFor(seconds(120))) << "answering again";
}

TEST_F(ServiceHealthTime, AResetForgetsTheStateTheFailuresAndTheLastCheck)
{
    health.record(TimedOut);
    health.checkStarted();
    health.reset();
    EXPECT_EQ(health.state(), State::Unknown);
    // The clock has not moved since checkStarted(), so a check is due here because the reset
    // dropped that start.
    EXPECT_TRUE(health.checkDue(seconds(30)));
    // Without the reset this would be the second failure in a row and would tell StoppedAnswering.
    EXPECT_EQ(health.record(TimedOut), Change::None) << "the earlier failure was forgotten";
}

} // namespace
} // namespace quillon
