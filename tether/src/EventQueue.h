#pragma once

// The manager's ordered event queue. Events are raised one at a time, in
// order of arrival, never on the thread that posts them:
// - an event marked synchronised goes to the main thread's queue
//   (TThread::Queue) and runs there; nobody waits for it. When nothing else
//   of this queue is pending, it is handed over at once by the posting
//   thread, so it costs no thread hop on its way. A handler that runs a
//   nested event loop (a modal dialog) does not see the next event inside
//   it: that one runs when the handler has returned;
// - any other event runs on the queue's delivery thread, which first waits
//   until the synchronised events handed over before it have run.
// An error that leaves a handler is dropped where it ran (debug log only).

#include <condition_variable>
#include <cstddef>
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
    // Drops the events not yet raised and ends the thread; an event already
    // handed to the main thread does nothing when its turn comes. The main
    // thread keeps pumping the hand-over while it waits (a handler on the
    // delivery thread may be waiting for it). Returns false if the thread
    // did not end in time (detached).
    bool Stop();
    bool OnDeliveryThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    struct Event {
        bool Synchronize;
        std::function<void()> Raise;
    };
    // Shared with the thread and with the events on the main thread's queue,
    // so neither ever touches freed state.
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Event> events;                      // waiting for the delivery thread
        std::deque<std::function<void()>> mainEvents;  // handed to the main thread, not yet run
        std::size_t owedOnMain = 0;                    // their turns that came while one was raised there
        bool raisingOnMain = false;
        bool delivering = false;    // the delivery thread holds an event
        bool awaitingMain = false;  // and waits for the events handed to the main thread
        bool stopping = false;
        bool finished = false;
    };
    static void Run(const std::shared_ptr<Shared>& shared);
    // Lock held: queues the event for the main thread.
    static void HandToMain(const std::shared_ptr<Shared>& shared, std::function<void()> event);
    // Main thread: the turn of the oldest event handed over.
    static void RunOnMain(const std::shared_ptr<Shared>& shared);
    // Raises one event unless Stop began, dropping its error.
    static void Raise(const std::shared_ptr<Shared>& shared, const std::function<void()>& event);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::thread thread_;
};

}  // namespace tether
