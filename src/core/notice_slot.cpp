#include "core/notice_slot.h"

#include <utility>

namespace quillon {

NoticeSlot::NoticeSlot(std::chrono::milliseconds settle, Clock clock)
    : settle_(settle), clock_(std::move(clock))
{
}

NoticeSlot::Action NoticeSlot::problem()
{
    recoveredAt_.reset();
    if (onScreen_)
        return Action::Update;
    onScreen_ = true;
    return Action::New;
}

NoticeSlot::Action NoticeSlot::recovery()
{
    // Good news about a problem the user has already put away is only the log's.
    if (!onScreen_)
        return Action::None;
    recoveredAt_ = clock_();
    return Action::Update;
}

std::optional<NoticeSlot::TimePoint> NoticeSlot::settleDue() const
{
    if (!recoveredAt_)
        return std::nullopt;
    return *recoveredAt_ + settle_;
}

NoticeSlot::Action NoticeSlot::settle()
{
    if (!recoveredAt_ || clock_() < *recoveredAt_ + settle_)
        return Action::None;
    return dismiss();
}

void NoticeSlot::closed()
{
    onScreen_ = false;
    recoveredAt_.reset();
}

NoticeSlot::Action NoticeSlot::dismiss()
{
    const bool shown = onScreen_;
    closed();
    return shown ? Action::Close : Action::None;
}

} // namespace quillon
