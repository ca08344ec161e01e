#pragma once

// A piece of the remote's work on the main thread, written as a coroutine:
// it starts when the remote's work queue (RemoteWorkQueue) gives it its turn,
// and every `co_await` of a viewer request suspends it until the reply (or
// the error) has come back to the main thread. An error that leaves the job
// ends it and goes to the queue.

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "Synchronize.h"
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

// A request the job waits for no longer than `limit`: past it the job goes
// on with `late` raised in it, and the reply, if it still comes, is dropped.
// `timer` calls its procedure on the main thread once the delay has passed.
// The request goes out, and the limit starts, when this is made, so the job
// can do other work on the main thread while the viewer answers; the reply
// and the limit reach the job only through the main thread's queue, never
// before it awaits them.
template <typename T>
class ViewerReplyWithin {
public:
    using Start = typename ViewerReply<T>::Start;
    using Timer = std::function<void(std::chrono::milliseconds delay, std::function<void()> call)>;
    ViewerReplyWithin(const Start& start, std::chrono::milliseconds limit, const Timer& timer, std::exception_ptr late)
    {
        // Whichever comes first, the reply or the limit, resumes the job.
        auto settle = [state = state_](const tether::TRequestOutcome<T>& outcome) {
            if (state->Settled)
                return;
            state->Settled = true;
            state->Outcome = outcome;
            if (state->GoOn && !state->Alive.expired())
                state->GoOn();
        };
        timer(limit, [settle, late = std::move(late)] { settle({T{}, late}); });
        start(settle);
    }

    bool await_ready() const noexcept { return state_->Settled; }
    void await_suspend(RemoteJob::Handle job)
    {
        state_->Alive = job.promise().Alive;
        state_->GoOn = job.promise().GoOn;
    }
    T await_resume() const { return state_->Outcome.Get(); }

private:
    struct State {
        bool Settled = false;
        tether::TRequestOutcome<T> Outcome;
        std::weak_ptr<int> Alive;    // the waiting job's, once it awaits
        std::function<void()> GoOn;  // likewise
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// What a job awaits to let the event that posted it return first (a
// tethering event holds the framework's thread until it returns): the job
// goes on at the main thread's next turn, through the main-thread hand-over.
// A job that opens a dialog does this before it talks to the person.
class NextTurn {
public:
    bool await_ready() const noexcept { return false; }
    void await_suspend(RemoteJob::Handle job)
    {
        TThread::Queue(nullptr, [alive = std::weak_ptr<int>(job.promise().Alive), goOn = job.promise().GoOn] {
            if (!alive.expired())
                goOn();
        });
    }
    void await_resume() const noexcept {}
};

}  // namespace remote
