#pragma once

#include <functional>
#include <memory>

namespace tavlore::os {

// The user's request to end a program without a window: SIGINT or SIGTERM
// on POSIX; Ctrl+C, Ctrl+Break, closing the console or the session ending
// on Windows.

// The requests in words, for --help: "SIGINT and SIGTERM", or "Ctrl+C,
// Ctrl+Break and closing the console".
const char* ShutdownRequestNames();

// Call first in main, before any thread starts: on POSIX the requests are
// blocked in every thread so that only the waiter takes them (no work runs
// in a signal handler), and writing to a closed connection gives an error
// instead of ending the program (SIGPIPE ignored).
void PrepareShutdownRequests();

// Calls `onRequest` on a thread of its own at each request, until the object
// goes. On Windows a console that closes waits (a few seconds at most) for
// the object to go, so the program can end in order.
class ShutdownRequest {
public:
    explicit ShutdownRequest(std::function<void()> onRequest);
    ~ShutdownRequest();
    ShutdownRequest(const ShutdownRequest&) = delete;
    ShutdownRequest& operator=(const ShutdownRequest&) = delete;

    struct Waiter;

private:
    std::unique_ptr<Waiter> waiter_;
};

}  // namespace tavlore::os
