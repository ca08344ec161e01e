/*
 * Runs a callback periodically on one worker thread that sleeps on a condition variable until a
 * due time. Restart moves that time and the destructor sets a flag and joins; both change state
 * under the mutex, then notify.
 */
#include "ChangeTimer.h"

namespace viewer {

ChangeTimer::ChangeTimer(std::chrono::milliseconds interval, std::function<void()> tick)
    : interval_(interval),
      tick_(std::move(tick)),
      due_(std::chrono::steady_clock::now() + interval),
      thread_([this] { Run(); })
{
}

ChangeTimer::~ChangeTimer()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ChangeTimer::Restart()
{
    {
        std::lock_guard lock(mutex_);
        due_ = std::chrono::steady_clock::now() + interval_;
    }
    wake_.notify_all();
}

void ChangeTimer::Run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto due = due_;
        // Wakes early on Restart (a later due time) or on stopping.
        if (wake_.wait_until(lock, due, [&] { return stopping_ || due_ != due; }))
            continue;
        // Set before the tick runs, so a Restart made from inside the tick is not overwritten.
        due_ = std::chrono::steady_clock::now() + interval_;
        lock.unlock();
        tick_();
        lock.lock();
    }
}

}  // namespace viewer
