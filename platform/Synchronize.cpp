#include "Synchronize.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct PendingCall {
    TThread::TThreadProcedure method;
    std::exception_ptr error;
    bool done = false;
    bool waited = true;  // false for Queue: nobody waits, errors are dropped
};

struct HandOver {
    std::mutex mutex;
    std::condition_variable queued;    // main thread waits for work
    std::condition_variable finished;  // callers wait for their call
    std::deque<std::shared_ptr<PendingCall>> calls;
    std::function<void()> wake;
    std::thread::id mainThread = std::this_thread::get_id();
};

HandOver& State()
{
    static HandOver state;
    return state;
}

// Touch the state during static initialisation so that the main thread is the
// one that loaded the program.
[[maybe_unused]] const bool initialised = (State(), true);

}  // namespace

void TThread::Synchronize(TThread*, const TThreadProcedure& method)
{
    if (IsMainThread()) {
        method();
        return;
    }
    HandOver& state = State();
    auto call = std::make_shared<PendingCall>();
    call->method = method;
    std::function<void()> wake;
    {
        std::lock_guard lock(state.mutex);
        state.calls.push_back(call);
        wake = state.wake;
    }
    state.queued.notify_all();
    if (wake)
        wake();
    std::unique_lock lock(state.mutex);
    state.finished.wait(lock, [&] { return call->done; });
    if (call->error)
        std::rethrow_exception(call->error);
}

void TThread::Queue(TThread*, TThreadProcedure method)
{
    HandOver& state = State();
    auto call = std::make_shared<PendingCall>();
    call->method = std::move(method);
    call->waited = false;
    std::function<void()> wake;
    {
        std::lock_guard lock(state.mutex);
        // A queue that already holds calls has a wake-up on its way, and
        // CheckSynchronize runs the queue until it is empty.
        if (state.calls.empty())
            wake = state.wake;
        state.calls.push_back(std::move(call));
    }
    state.queued.notify_all();
    if (wake)
        wake();
}

bool TThread::CheckSynchronize(std::chrono::milliseconds timeout)
{
    HandOver& state = State();
    std::unique_lock lock(state.mutex);
    if (timeout.count() > 0)
        state.queued.wait_for(lock, timeout, [&] { return !state.calls.empty(); });
    bool ran = false;
    while (!state.calls.empty()) {
        auto call = state.calls.front();
        state.calls.pop_front();
        // A call may run a nested event loop (a dialog) and return only when
        // it closes: the calls behind it get a wake-up of their own, so that
        // loop runs them meanwhile. Queue wakes only an empty queue.
        std::function<void()> wake = state.calls.empty() ? nullptr : state.wake;
        lock.unlock();
        if (wake)
            wake();
        try {
            call->method();
        } catch (...) {
            call->error = std::current_exception();
        }
        lock.lock();
        ran = true;
        if (!call->waited)
            continue;
        call->done = true;
        state.finished.notify_all();
    }
    return ran;
}

void TThread::SetWakeMainThread(std::function<void()> wake)
{
    std::lock_guard lock(State().mutex);
    State().wake = std::move(wake);
}

void TThread::SetMainThread()
{
    std::lock_guard lock(State().mutex);
    State().mainThread = std::this_thread::get_id();
}

bool TThread::IsMainThread()
{
    std::lock_guard lock(State().mutex);
    return State().mainThread == std::this_thread::get_id();
}
