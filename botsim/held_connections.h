#pragma once
// The connections a hanging HTTP service has taken and never answers. They stay open, so the
// client sees a connection that works and a reply that never comes, but within bounds: the
// oldest is closed when too many are held, and any is closed after a long while. Holding is
// opened and closed here, under the lock that takes a connection: a request picked for holding
// just before the hang ends is closed, never left held after the end.

#include "connection.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>

namespace quillon::botsim {

class HeldConnections final
{
public:
    using Clock = std::chrono::steady_clock;

    HeldConnections(std::size_t bound, Clock::duration longest);
    ~HeldConnections();
    HeldConnections(const HeldConnections&) = delete;
    HeldConnections& operator=(const HeldConnections&) = delete;

    // From now on connections handed over are kept.
    void startHolding();
    // Keeps the connection open without a word, closing the oldest one when the bound is
    // reached; while not holding, closes it at once, unanswered.
    void take(SocketHandle socket);
    // Closes those held longer than the longest hold.
    void closeExpired();
    // Stops holding and closes them all, without a reply: the requests were never answered.
    void closeAll();
    std::size_t count() const;

private:
    struct Held
    {
        SocketHandle socket;
        Clock::time_point since;
    };

    const std::size_t bound_;
    const Clock::duration longest_;
    mutable std::mutex mutex_;
    std::deque<Held> held_;
    bool holding_ = false;
};

} // namespace quillon::botsim
