// The one notice about the bot's state: what each change does to it (a new notice, an update of
// the one shown, a close), on a clock the test moves by hand.
#include "core/notice_slot.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillon {
namespace {

using std::chrono::seconds;
using Action = NoticeSlot::Action;

struct Step
{
    seconds at;
    enum { Problem, Recovery, Settle, Closed, Dismiss } what;
    Action expected = Action::None;
};

struct Case
{
    std::string name;
    std::vector<Step> steps;
    int newNotices; // what a user would count as banners
};

class NoticeSlotTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(NoticeSlotTest, OneNoticePerIncident)
{
    const NoticeSlot::TimePoint start{std::chrono::hours(1000)};
    NoticeSlot::TimePoint now = start;
    NoticeSlot slot(seconds(120), [&now] { return now; });
    int newNotices = 0;
    const std::vector<Step>& steps = GetParam().steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.at.count()) + " s");
        now = start + step.at;
        Action got = Action::None;
        switch (step.what) {
        case Step::Problem:
            got = slot.problem();
            break;
        case Step::Recovery:
            got = slot.recovery();
            break;
        case Step::Settle:
            got = slot.settle();
            break;
        case Step::Closed:
            slot.closed();
            break;
        case Step::Dismiss:
            got = slot.dismiss();
            break;
        }
        EXPECT_EQ(got, step.expected);
        newNotices += got == Action::New ? 1 : 0;
    }
    EXPECT_EQ(newNotices, GetParam().newNotices);
}

constexpr auto P = Step::Problem;
constexpr auto R = Step::Recovery;
constexpr auto S = Step::Settle;
constexpr auto C = Step::Closed;
constexpr auto D = Step::Dismiss;

// A bot that answers 20 s and is silent 70 s, over and over: the panel tells it does not answer
// about 50 s into each silence, and that it answers again at the first check after.
std::vector<Step> flapping(int rounds)
{
    std::vector<Step> steps;
    for (int round = 0; round < rounds; ++round) {
        const int t = 90 * round;
        steps.push_back({seconds(t + 50), P, round == 0 ? Action::New : Action::Update});
        steps.push_back({seconds(t + 75), R, Action::Update});
        steps.push_back({seconds(t + 89), S, Action::None});
    }
    return steps;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoticeSlotTest,
    ::testing::Values(
        Case{"AFlappingServiceIsOneNoticeForTenMinutes", flapping(7), 1},
        Case{"TheGoodNewsIsClosedOnceItHasHeld",
             {{seconds(0), P, Action::New},
              {seconds(30), R, Action::Update},
              {seconds(149), S, Action::None},
              {seconds(150), S, Action::Close},
              {seconds(151), S, Action::None},
              {seconds(200), P, Action::New}},
             2},
        Case{"ANoticeTheUserClosedIsNotUpdated",
             {{seconds(0), P, Action::New},
              {seconds(10), C},
              {seconds(20), R, Action::None},
              {seconds(200), S, Action::None},
              {seconds(300), P, Action::New}},
             2},
        Case{"ProblemsInARowUpdateTheOneShown",
             {{seconds(0), P, Action::New},
              {seconds(1), P, Action::Update},
              {seconds(2), P, Action::Update}},
             1},
        Case{"ANewProblemCancelsTheClose",
             {{seconds(0), P, Action::New},
              {seconds(10), R, Action::Update},
              {seconds(60), P, Action::Update},
              {seconds(200), S, Action::None}},
             1},
        Case{"TheUsersStartOrStopClosesIt",
             {{seconds(0), P, Action::New},
              {seconds(5), D, Action::Close},
              {seconds(6), D, Action::None},
              {seconds(7), R, Action::None}},
             1}),
    [](const ::testing::TestParamInfo<Case>& row) { return row.param.name; });

} // namespace
} // namespace quillon
