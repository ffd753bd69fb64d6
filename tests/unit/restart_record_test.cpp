// The restart record: the allowance at once, then waits that double up to the longest, then no
// more restarts; a long enough ready spell clears it. On a clock the test moves by hand.
#include "core/restart_record.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillon {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using Kind = RestartRecord::Decision::Kind;

// One step of a case: the clock is set to `at` (from the start), then the record is told what
// happened; a failure expects a decision.
struct Step
{
    seconds at;
    enum { Fail, ReadyBegins, ReadyEnds, Clear } what;
    Kind kind = Kind::Now;
    minutes wait{0};
};

Step fail(seconds at, Kind kind, minutes wait = minutes(0))
{
    return {at, Step::Fail, kind, wait};
}
Step ready(seconds at)
{
    return {at, Step::ReadyBegins};
}
Step unready(seconds at)
{
    return {at, Step::ReadyEnds};
}
Step clear(seconds at)
{
    return {at, Step::Clear};
}

struct Case
{
    std::string name;
    std::vector<Step> steps;
};

class RestartRecordTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(RestartRecordTest, DecidesEachRestart)
{
    const RestartRecord::TimePoint start{std::chrono::hours(1000)};
    RestartRecord::TimePoint now = start;
    // The panel's own limits: three at once, the first wait ten minutes, the longest an hour,
    // cleared by ten minutes of ready.
    RestartRecord record(RestartRecord::Limits{}, [&now] { return now; });
    const std::vector<Step>& steps = GetParam().steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.at.count()) + " s");
        now = start + step.at;
        switch (step.what) {
        case Step::Fail: {
            const RestartRecord::Decision got = record.take();
            EXPECT_EQ(got.kind, step.kind);
            if (step.kind == Kind::Later) {
                EXPECT_EQ(got.wait, step.wait);
            }
            break;
        }
        case Step::ReadyBegins:
            record.readyBegins();
            break;
        case Step::ReadyEnds:
            record.readyEnds();
            break;
        case Step::Clear:
            record.clear();
            break;
        }
    }
}

constexpr auto Now = Kind::Now;
constexpr auto Later = Kind::Later;
constexpr auto Stopped = Kind::Stopped;

INSTANTIATE_TEST_SUITE_P(
    Cases, RestartRecordTest,
    ::testing::Values(
        Case{"ThreeAtOnceThenWaitsThatDoubleUpToAnHourThenStop",
             {fail(seconds(0), Now), fail(seconds(1), Now), fail(seconds(2), Now),
              fail(seconds(3), Later, minutes(10)), fail(seconds(700), Later, minutes(20)),
              fail(seconds(2000), Later, minutes(40)), fail(seconds(5000), Later, minutes(60)),
              fail(seconds(9000), Stopped),
              // Stopped begins afresh: the user's next Start has the whole allowance.
              fail(seconds(9100), Now)}},
        // The pace of a bot that goes mute after every ready, restarted after two minutes of
        // silence: it never had three restarts in five minutes, and still spends its allowance.
        Case{"SlowFailuresSpendTheAllowanceToo",
             {ready(seconds(10)), unready(seconds(70)), fail(seconds(130), Now),
              ready(seconds(140)), unready(seconds(200)), fail(seconds(260), Now),
              ready(seconds(270)), unready(seconds(330)), fail(seconds(390), Now),
              ready(seconds(400)), unready(seconds(460)), fail(seconds(520), Later, minutes(10))}},
        Case{"TenMinutesReadyClearTheRecord",
             {fail(seconds(0), Now), fail(seconds(1), Now), fail(seconds(2), Now),
              ready(seconds(10)), unready(seconds(610)), fail(seconds(700), Now),
              fail(seconds(701), Now), fail(seconds(702), Now),
              fail(seconds(703), Later, minutes(10))}},
        Case{"AReadySpellStillGoingWhenTheFailureComesCounts",
             {fail(seconds(0), Now), fail(seconds(1), Now), fail(seconds(2), Now),
              ready(seconds(10)), fail(seconds(610), Now), fail(seconds(611), Now)}},
        Case{"ReadySpellsShorterThanTenMinutesDoNotAddUp",
             {fail(seconds(0), Now), fail(seconds(1), Now), fail(seconds(2), Now),
              ready(seconds(10)), unready(seconds(500)), ready(seconds(510)),
              unready(seconds(1000)), fail(seconds(1001), Later, minutes(10))}},
        Case{"ReadyBegunTwiceKeepsItsFirstStart",
             {fail(seconds(0), Now), fail(seconds(1), Now), fail(seconds(2), Now),
              ready(seconds(10)), ready(seconds(500)), fail(seconds(610), Now)}},
        Case{"ClearForgetsTheWaitsToo",
             {fail(seconds(0), Now), fail(seconds(1), Now), fail(seconds(2), Now),
              fail(seconds(3), Later, minutes(10)), clear(seconds(4)), fail(seconds(5), Now),
              fail(seconds(6), Now), fail(seconds(7), Now), fail(seconds(8), Later, minutes(10))}}),
    [](const ::testing::TestParamInfo<Case>& row) { return row.param.name; });

TEST(RestartRecordLimits, AnAllowanceOfZeroWaitsFromTheFirstFailure)
{
    RestartRecord record({0, seconds(1), seconds(4), minutes(10)});
    EXPECT_EQ(record.take(), (RestartRecord::Decision{Later, seconds(2)}));
    EXPECT_EQ(record.take(), (RestartRecord::Decision{Later, seconds(4)}));
    EXPECT_EQ(record.take().kind, Stopped);
}

TEST(RestartRecordLimits, TheFirstWaitIsCappedByTheLongest)
{
    RestartRecord record({1, minutes(45), minutes(60), minutes(10)});
    EXPECT_EQ(record.take().kind, Now);
    EXPECT_EQ(record.take(), (RestartRecord::Decision{Later, minutes(60)}));
    EXPECT_EQ(record.take().kind, Stopped);
}

} // namespace
} // namespace quillon
