#pragma once

// The actions that remote profiles asked a profile of ours to run, waiting
// for their turn: one queue per link, served in turn (round-robin), so that
// one remote's backlog never holds another's action up; and at most
// kMostWaitingPerLink waiting per link, so a flood from one link takes
// bounded memory.

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace tether {

class ActionRounds {
public:
    static constexpr std::size_t kMostWaitingPerLink = 64;

    // Queues `action` for `link`; false when that link has the most waiting
    // (the action is not queued).
    bool Add(const void* link, std::function<void()> action);
    // The oldest waiting action of the link after the one served last; empty
    // when none waits.
    std::function<void()> Next();

private:
    std::mutex mutex_;
    std::map<const void*, std::deque<std::function<void()>>> waiting_;
    const void* servedLast_ = nullptr;
};

}  // namespace tether
