#pragma once
// The one notice the panel keeps on screen about the bot's state, so that a bot failing again
// and again is one incident to the user, not a stack of banners: a problem shows a notice, or
// updates the one still shown; the good news updates it too, and once it has held for a while
// the notice is closed. Only a notice that has left the screen (the user closed it, or the
// desktop let it expire) makes the next problem a new one. Decides only; the notices carry it out.

#include <chrono>
#include <functional>
#include <optional>

namespace quillon {

class NoticeSlot final
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;
    enum class Action { None, New, Update, Close };

    // The good news is closed once it has held for `settle`.
    explicit NoticeSlot(std::chrono::milliseconds settle,
                        Clock clock = &std::chrono::steady_clock::now);

    // Something went wrong with the bot.
    Action problem();
    // What the last problem told of is over: the good news replaces it, where it is still shown.
    Action recovery();
    // When settle() is due next; nothing when no good news waits to be closed.
    std::optional<TimePoint> settleDue() const;
    Action settle();
    // The notice left the screen without the panel's word.
    void closed();
    // The user took over (Start, Stop): the notice has done its work.
    Action dismiss();
    bool onScreen() const { return onScreen_; }

private:
    std::chrono::milliseconds settle_;
    Clock clock_;
    bool onScreen_ = false;
    std::optional<TimePoint> recoveredAt_;
};

} // namespace quillon
