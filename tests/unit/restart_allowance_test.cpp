// The restart allowance: at most N restarts within a window, on a clock the test moves by hand.
#include "core/restart_allowance.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillon {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// One step of a case: the clock is set to `at` (from the start), then the allowance is either
// asked for a restart (expecting `granted`) or reset.
struct Step
{
    seconds at;
    enum { Take, Reset } what;
    // Reset steps leave this at its default, and the loop reads it for Take steps alone.
    bool granted = false;
};

Step take(seconds at, bool granted)
{
    return {at, Step::Take, granted};
}
Step reset(seconds at)
{
    return {at, Step::Reset};
}

struct Case
{
    std::string name;
    int limit;
    minutes window;
    std::vector<Step> steps;
};

class RestartAllowanceTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(RestartAllowanceTest, GrantsAtMostTheLimitWithinTheWindow)
{
    const Case& c = GetParam();
    // The start lies far above the clock's zero, so an instant one window earlier, such as 1000
    // hours less 5 minutes, is still a positive time.
    const RestartAllowance::TimePoint start{std::chrono::hours(1000)};
    RestartAllowance::TimePoint now = start;
    // The clock captures `now` by reference, so assigning `now` in the loop moves the allowance's
    // clock. `now` must be declared before the allowance, so that it outlives it.
    RestartAllowance allowance(c.limit, c.window, [&now] { return now; });
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.at.count()) + " s");
        // Offsets count from the start and do not add up: a step at 301 s after one at 200 s moves
        // the clock by 101 s.
        now = start + step.at;
        if (step.what == Step::Reset)
            allowance.reset();
        else
            EXPECT_EQ(allowance.take(), step.granted);
    }
}

const minutes Five{5};

// With a limit of 3, takes at 0, 1 and 2 s are granted and the one at 3 s is refused. The refusal
// clears the record, so 4, 5 and 6 s are granted although the first three are still inside the 300
// s. With a limit of 2, the take at 0 s still counts at 300 s and has dropped out at 301 s. When
// the window slides, the take at 200 s stays, so with the one at 301 s it fills the limit again
// and 302 s is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestartAllowanceTest,
    ::testing::Values(
        Case{"ThreeAtOnceThenRefused",
             3,
             Five,
             {take(seconds(0), true), take(seconds(0), true), take(seconds(0), true),
              take(seconds(0), false)}},
        Case{"RefusalBeginsAfresh",
             3,
             Five,
             {take(seconds(0), true), take(seconds(1), true), take(seconds(2), true),
              take(seconds(3), false), take(seconds(4), true), take(seconds(5), true),
              take(seconds(6), true), take(seconds(7), false)}},
        Case{"ARestartExactlyOneWindowOldStillCounts",
             2,
             Five,
             {take(seconds(0), true), take(seconds(10), true), take(seconds(300), false)}},
        Case{"ARestartOlderThanTheWindowNoLongerCounts",
             2,
             Five,
             {take(seconds(0), true), take(seconds(10), true), take(seconds(301), true),
              take(seconds(302), false)}},
        Case{"TheWindowSlidesOneRestartAtATime",
             2,
             Five,
             {take(seconds(0), true), take(seconds(200), true), take(seconds(301), true),
              take(seconds(302), false)}},
        Case{"SpreadOutRestartsAreNeverRefused",
             1,
             Five,
             {take(seconds(0), true), take(seconds(301), true), take(seconds(602), true),
              take(seconds(903), true)}},
        Case{"ResetForgetsTheRestartsTaken",
             2,
             Five,
             {take(seconds(0), true), take(seconds(1), true), reset(seconds(2)),
              take(seconds(3), true), take(seconds(4), true), take(seconds(5), false)}},
        Case{"ALimitOfZeroRefusesEveryRestart",
             0,
             Five,
             {take(seconds(0), false), take(seconds(400), false)}}),
    [](const ::testing::TestParamInfo<Case>& row) { return row.param.name; });

} // namespace
} // namespace quillon
