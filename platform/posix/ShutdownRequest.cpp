// Shutdown requests on POSIX: SIGINT and SIGTERM taken with sigwait.

#include "ShutdownRequest.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

namespace tavlore::os {

namespace {

// Builds the one set that both the blocking and the waiting use. sigwait needs its signals
// blocked, so the two must not drift apart.
sigset_t RequestSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

const char* ShutdownRequestNames()
{
    return "SIGINT and SIGTERM";
}

void PrepareShutdownRequests()
{
    const sigset_t signals = RequestSignals();
    // A new thread inherits the mask of the thread that starts it, so run this before other
    // threads exist. A thread with these signals unblocked could receive one and end the process
    // by its default action.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

struct ShutdownRequest::Waiter {
    std::atomic<bool> Stop = false;
    std::thread Thread;
};

ShutdownRequest::ShutdownRequest(std::function<void()> onRequest) : waiter_(std::make_unique<Waiter>())
{
    // The thread keeps a bare pointer to the Waiter, which stays valid because the destructor
    // joins before waiter_ is released.
    waiter_->Thread = std::thread([waiter = waiter_.get(), onRequest = std::move(onRequest)] {
        const sigset_t signals = RequestSignals();
        while (!waiter->Stop) {
            int signal = 0;
            if (sigwait(&signals, &signal) == 0 && !waiter->Stop)
                onRequest();
        }
    });
}

ShutdownRequest::~ShutdownRequest()
{
    // A signal of its own ends the wait.
    waiter_->Stop = true;
    // Stop is set before the signal goes out, so the woken thread sees it and leaves without
    // calling onRequest.
    pthread_kill(waiter_->Thread.native_handle(), SIGTERM);
    waiter_->Thread.join();
}

}  // namespace tavlore::os
