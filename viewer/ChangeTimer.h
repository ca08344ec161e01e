#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace viewer {

// Calls `tick` every `interval` on a thread of its own until destroyed. The
// destructor stops the thread promptly (it does not wait out the interval)
// and waits for a running tick to return. `tick` runs without the timer's
// lock held, so it may call Restart.
class ChangeTimer {
public:
    ChangeTimer(std::chrono::milliseconds interval, std::function<void()> tick);
    ~ChangeTimer();
    ChangeTimer(const ChangeTimer&) = delete;
    ChangeTimer& operator=(const ChangeTimer&) = delete;

    // Starts the current period afresh: the next tick comes a whole interval
    // from now. Cheap: it does not wake the timer's thread.
    void Restart();

private:
    void Run();

    const std::chrono::milliseconds interval_;
    const std::function<void()> tick_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::chrono::steady_clock::time_point due_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace viewer
