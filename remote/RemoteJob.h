#pragma once

// A piece of the remote's work on the main thread, written as a coroutine:
// it starts when the remote's work queue (RemoteWorkQueue) gives it its turn,
// and every `co_await` of a viewer request suspends it until the reply (or
// the error) has come back to the main thread. An error that leaves the job
// ends it and goes to the queue.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "tether/TetheringAppProfile.h"

namespace remote {

class RemoteJob {
public:
    struct promise_type {
        RemoteJob get_return_object() { return RemoteJob(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }  // waits for its turn
        std::suspend_always final_suspend() noexcept { return {}; }    // the queue ends it
        void return_void() noexcept {}
        void unhandled_exception() noexcept { Error = std::current_exception(); }

        std::exception_ptr Error;    // what left the job
        std::function<void()> GoOn;  // set by the queue: resumes the job through it
        // Lives as long as the job: a reply that comes after the job was
        // ended finds it expired and resumes nothing.
        std::shared_ptr<int> Alive = std::make_shared<int>(0);
    };
    using Handle = std::coroutine_handle<promise_type>;

    RemoteJob(RemoteJob&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    RemoteJob& operator=(RemoteJob&& other) noexcept
    {
        if (this != &other) {
            Destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    ~RemoteJob() { Destroy(); }

    Handle handle() const { return handle_; }

private:
    explicit RemoteJob(Handle handle) : handle_(handle) {}
    void Destroy()
    {
        if (handle_)
            handle_.destroy();  // the job's locals go, their destructors run
        handle_ = {};
    }

    Handle handle_;
};

// What a job awaits: a request that `start` sends with a completion; the job
// resumes with its value, or the request's error is raised in the job.
template <typename T>
class ViewerReply {
public:
    using Start = std::function<void(tether::TRequestCompletion<T> done)>;
    explicit ViewerReply(Start start) : start_(std::move(start)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(RemoteJob::Handle job)
    {
        std::weak_ptr<int> alive = job.promise().Alive;
        std::function<void()> goOn = job.promise().GoOn;
        start_([this, alive, goOn](const tether::TRequestOutcome<T>& outcome) {
            if (alive.expired())
                return;  // the job was ended while it waited
            outcome_ = outcome;
            goOn();
        });
    }
    T await_resume() const { return outcome_.Get(); }

private:
    Start start_;
    tether::TRequestOutcome<T> outcome_;
};

}  // namespace remote
