/*
 * Delivers posted events in order from a thread of its own, and shuts that thread down without
 * deadlocking against the main thread. Post appends to a locked queue; Run takes one event at a
 * time and raises it with the lock released, here or on the main thread. Stop sets a flag, drops
 * what is queued and waits for the finished flag, unless it was called from inside a handler.
 */
#include "EventQueue.h"

#include <chrono>
#include <exception>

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
        // An event posted after Stop began is dropped without notice.
        if (shared_->stopping)
            return;
        shared_->events.push_back({synchronize, std::move(event)});
    }
    shared_->wake.notify_one();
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
        // Released while the event runs, so a handler can call Post or Stop, which take the lock.
        lock.unlock();
        try {
            // Once Stop began, an event already handed to the main thread
            // does nothing: its handlers may be going away.
            auto raise = [&] {
                {
                    std::lock_guard stopLock(shared->mutex);
                    if (shared->stopping)
                        return;
                }
                // Raising can nest when a handler pumps the main thread and so runs another
                // queue's event. The outer value is put back afterwards, also when the handler
                // throws.
                const void* outer = raisingQueue;
                raisingQueue = shared.get();
                struct Restore {
                    const void* previous;
                    ~Restore() { raisingQueue = previous; }
                } restore{outer};
                event.Raise();
            };
            if (event.Synchronize)
                TThread::Synchronize(nullptr, raise);
            else
                raise();
        } catch (const std::exception& error) {
            DebugLog("an event handler raised an error (dropped): %s", error.what());
        } catch (...) {
            DebugLog("an event handler raised an unknown error (dropped)");
        }
        // Destroys what the event captured before the lock is taken again, as those destructors
        // may run code that posts.
        event = {};
        lock.lock();
    }
    // The lock is held here, so Stop cannot miss the change.
    shared->finished = true;
    shared->wake.notify_all();
}

bool EventQueue::Stop()
{
    // True on a second call, after the thread was joined or detached.
    if (!thread_.joinable())
        return true;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        shared_->events.clear();
    }
    shared_->wake.notify_all();
    if (OnDeliveryThread() || raisingQueue == shared_.get()) {
        // Stopped from inside one of its handlers (on the delivery thread or
        // handed to this thread): the thread ends by itself afterwards.
        thread_.detach();
        return true;
    }
    const bool onMain = TThread::IsMainThread();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        {
            // The lock is held just for this wait: a synchronised event run by CheckSynchronize
            // takes it too. On the main thread the wait is 2 ms, so a hand-over is picked up
            // quickly.
            std::unique_lock lock(shared_->mutex);
            if (shared_->wake.wait_for(lock, std::chrono::milliseconds(onMain ? 2 : 50),
                                       [&] { return shared_->finished; }))
                break;
        }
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
