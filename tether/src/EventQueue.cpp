#include "EventQueue.h"

#include <chrono>
#include <exception>
#include <utility>

#include "Log.h"
#include "Synchronize.h"

namespace tether {

namespace {
// The queue whose event the current thread is raising, if any.
thread_local const void* raisingQueue = nullptr;
}  // namespace

// The thread gets its own reference to the shared state and no pointer to the queue object.
EventQueue::EventQueue() : thread_([shared = shared_] { Run(shared); }) {}

EventQueue::~EventQueue()
{
    Stop();
}

void EventQueue::Post(bool synchronize, std::function<void()> event)
{
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopping)
            return;
        if (synchronize && !shared_->delivering && shared_->events.empty()) {
            HandToMain(shared_, std::move(event));  // nothing before it still waits
            return;
        }
        shared_->events.push_back({synchronize, std::move(event)});
    }
    shared_->wake.notify_all();
}

void EventQueue::HandToMain(const std::shared_ptr<Shared>& shared, std::function<void()> event)
{
    shared->mainEvents.push_back(std::move(event));
    // Each event gets one turn in the main thread's queue. Queued under the
    // lock, so events handed over from different threads keep their order;
    // the main thread never holds its queue's lock while it takes this one.
    TThread::Queue(nullptr, [shared] { RunOnMain(shared); });
}

void EventQueue::RunOnMain(const std::shared_ptr<Shared>& shared)
{
    std::unique_lock lock(shared->mutex);
    if (shared->raisingOnMain) {
        ++shared->owedOnMain;  // a handler runs a nested loop: after it
        return;
    }
    for (std::size_t turns = 1; turns > 0 && !shared->mainEvents.empty(); --turns) {
        std::function<void()> event = std::move(shared->mainEvents.front());
        shared->mainEvents.pop_front();
        shared->raisingOnMain = true;
        lock.unlock();
        Raise(shared, event);
        event = nullptr;  // its captures go outside the lock
        lock.lock();
        shared->raisingOnMain = false;
        turns += std::exchange(shared->owedOnMain, 0);
    }
    // Only a delivery thread that waits for them is woken: any other wake-up
    // would cost this thread a system call and that one a turn for nothing.
    if (shared->mainEvents.empty() && shared->awaitingMain)
        shared->wake.notify_all();
}

void EventQueue::Raise(const std::shared_ptr<Shared>& shared, const std::function<void()>& event)
{
    try {
        // Once Stop began, an event does nothing: its handlers may be going away.
        {
            std::lock_guard lock(shared->mutex);
            if (shared->stopping)
                return;
        }
        const void* outer = raisingQueue;
        raisingQueue = shared.get();
        struct Restore {
            const void* previous;
            ~Restore() { raisingQueue = previous; }
        } restore{outer};
        event();
    } catch (const std::exception& error) {
        DebugLog("an event handler raised an error (dropped): %s", error.what());
    } catch (...) {
        DebugLog("an event handler raised an unknown error (dropped)");
    }
}

void EventQueue::Run(const std::shared_ptr<Shared>& shared)
{
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->wake.wait(lock, [&] { return shared->stopping || !shared->events.empty(); });
        if (shared->stopping)
            break;
        Event event = std::move(shared->events.front());
        shared->events.pop_front();
        if (event.Synchronize) {
            HandToMain(shared, std::move(event.Raise));
            continue;
        }
        // One at a time: the events handed to the main thread before this
        // one run first.
        shared->delivering = true;
        shared->awaitingMain = true;
        shared->wake.wait(lock,
                          [&] { return shared->stopping || (shared->mainEvents.empty() && !shared->raisingOnMain); });
        shared->awaitingMain = false;
        if (shared->stopping)
            break;
        lock.unlock();
        Raise(shared, event.Raise);
        event = {};
        lock.lock();
        shared->delivering = false;
    }
    shared->finished = true;
    shared->wake.notify_all();
}

bool EventQueue::Stop()
{
    if (!thread_.joinable())
        return true;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        shared_->events.clear();
        shared_->mainEvents.clear();
    }
    shared_->wake.notify_all();
    if (OnDeliveryThread() || raisingQueue == shared_.get()) {
        // Stopped from inside one of its handlers (on the delivery thread or
        // the main thread): the thread ends by itself afterwards.
        thread_.detach();
        return true;
    }
    const bool onMain = TThread::IsMainThread();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        {
            std::unique_lock lock(shared_->mutex);
            if (shared_->wake.wait_for(lock, std::chrono::milliseconds(onMain ? 2 : 50),
                                       [&] { return shared_->finished; }))
                break;
        }
        // A handler on the delivery thread may be waiting in TThread::Synchronize.
        if (onMain)
            TThread::CheckSynchronize();
        if (std::chrono::steady_clock::now() > deadline) {
            DebugLog("delivery thread did not end in time; leaving it");
            thread_.detach();
            return false;
        }
    }
    thread_.join();
    return true;
}

}  // namespace tether
