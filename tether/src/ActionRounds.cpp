/*
 * Keeps each link's actions first in, first out under one mutex and hands them out link by link in
 * key order.
 */
#include "ActionRounds.h"

namespace tether {

bool ActionRounds::Add(const void* link, std::function<void()> action)
{
    std::lock_guard lock(mutex_);
    auto& queue = waiting_[link];
    if (queue.size() >= kMostWaitingPerLink)
        return false;
    queue.push_back(std::move(action));
    return true;
}

std::function<void()> ActionRounds::Next()
{
    std::lock_guard lock(mutex_);
    if (waiting_.empty())
        return {};
    // Finds the next greater key even when the link served last has no queue any more; past the
    // greatest key it wraps round.
    auto turn = waiting_.upper_bound(servedLast_);
    if (turn == waiting_.end())
        turn = waiting_.begin();
    servedLast_ = turn->first;
    std::function<void()> action = std::move(turn->second.front());
    turn->second.pop_front();
    // An empty queue must not stay in the map: front() above relies on it.
    if (turn->second.empty())
        waiting_.erase(turn);
    return action;
}

}  // namespace tether
