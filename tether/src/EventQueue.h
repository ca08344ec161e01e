#pragma once

// The manager's ordered event queue and the delivery thread that raises the
// events one at a time, in order of arrival. An event marked synchronised
// runs on the main thread through TThread::Synchronize while the delivery
// thread waits; otherwise it runs on the delivery thread. An error that
// leaves a handler is dropped here (debug log only).

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tether {

class EventQueue {
public:
    EventQueue();
    ~EventQueue();  // Stop() must have been called

    void Post(bool synchronize, std::function<void()> event);
    // Drops the events not yet raised and ends the thread; while the thread
    // may be waiting on the main thread, the main thread keeps pumping the
    // hand-over. Returns false if the thread did not end in time (detached).
    bool Stop();
    bool OnDeliveryThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    struct Event {
        bool Synchronize;
        std::function<void()> Raise;
    };
    // Shared with the thread, so a thread left behind never touches freed state.
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Event> events;
        bool stopping = false;
        bool finished = false;
    };
    static void Run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::thread thread_;
};

}  // namespace tether
