/*
 * Queues sockets in order of arrival, so the one held longest is at the front. One mutex guards
 * both the queue and the holding flag, which makes taking a socket and ending the hold exclude
 * each other.
 */
#include "held_connections.h"

namespace quillon::botsim {

HeldConnections::HeldConnections(std::size_t bound, Clock::duration longest)
    : bound_(bound), longest_(longest)
{
}

HeldConnections::~HeldConnections()
{
    closeAll();
}

void HeldConnections::startHolding()
{
    const std::lock_guard lock(mutex_);
    holding_ = true;
}

void HeldConnections::take(SocketHandle socket)
{
    const std::lock_guard lock(mutex_);
    if (!holding_) {
        closeConnection(socket);
        return;
    }
    if (held_.size() >= bound_) {
        closeConnection(held_.front().socket);
        held_.pop_front();
    }
    held_.push_back({socket, Clock::now()});
}

void HeldConnections::closeExpired()
{
    const std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    // Stops at the first entry still within its time, since those behind it arrived later and
    // cannot have expired either.
    while (!held_.empty() && now - held_.front().since >= longest_) {
        closeConnection(held_.front().socket);
        held_.pop_front();
    }
}

void HeldConnections::closeAll()
{
    const std::lock_guard lock(mutex_);
    holding_ = false;
    for (const Held& connection : held_)
        closeConnection(connection.socket);
    held_.clear();
}

std::size_t HeldConnections::count() const
{
    const std::lock_guard lock(mutex_);
    return held_.size();
}

} // namespace quillon::botsim
