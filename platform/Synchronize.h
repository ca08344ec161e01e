#pragma once

#include <chrono>
#include <functional>

// Main-thread hand-over.
//
// `Synchronize` runs a procedure on the main thread and returns once it has
// run. Called on the main thread it runs the procedure at once, inside the
// call. Called on any other thread it queues the procedure, wakes the main
// thread through the host's wake-up call and waits; an exception raised by
// the procedure is carried back and raised again in the waiting thread.
//
// `Queue` hands a procedure over without waiting for it: replies to
// asynchronous requests reach the main thread this way.
//
// The main thread runs queued procedures in `CheckSynchronize`. The host
// installs a wake-up call that makes its event loop call `CheckSynchronize`
// soon (the Qt application posts a queued call; the sample viewer and the
// tests run their own loop). Main-thread code that waits for another thread
// which may itself be waiting in `Synchronize` keeps calling
// `CheckSynchronize` while it waits, so neither side waits forever.
class TThread {
public:
    using TThreadProcedure = std::function<void()>;

    // `thread` is accepted for the familiar call shape and ignored.
    static void Synchronize(TThread* thread, const TThreadProcedure& method);

    // Queues a procedure for the main thread and returns at once, from any
    // thread, the main thread included: the procedure always runs later, in
    // `CheckSynchronize`, in order with every other queued call. Nobody waits
    // for it, so it must handle its own errors; one that escapes is dropped.
    static void Queue(TThread* thread, TThreadProcedure method);

    // Main thread only. Runs every queued procedure, in the order queued.
    // With a positive timeout it first waits up to that long for one to
    // arrive. Returns true when at least one procedure ran.
    static bool CheckSynchronize(std::chrono::milliseconds timeout = std::chrono::milliseconds{0});

    // Called from any thread each time a procedure is queued.
    static void SetWakeMainThread(std::function<void()> wake);

    // The main thread is the one that loaded the program unless a host says
    // otherwise.
    static void SetMainThread();
    static bool IsMainThread();
};
