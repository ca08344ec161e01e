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
    bool earlier;
    {
        std::lock_guard lock(mutex_);
        const auto due = std::chrono::steady_clock::now() + interval_;
        earlier = due < due_;
        due_ = due;
    }
    // A later due time needs no wake-up: the thread finds it when its wait
    // for the earlier one ends, and waits on.
    if (earlier)
        wake_.notify_all();
}

void ChangeTimer::Run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto due = due_;
        if (wake_.wait_until(lock, due, [&] { return stopping_ || due_ < due; }))
            continue;  // stopping, or due earlier
        if (std::chrono::steady_clock::now() < due_)
            continue;  // restarted meanwhile: due later
        due_ = std::chrono::steady_clock::now() + interval_;
        lock.unlock();
        tick_();
        lock.lock();
    }
}

}  // namespace viewer
