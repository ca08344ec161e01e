#pragma once

// One ordered queue of the remote's work on the main thread (the click
// handlers of the commands, the status updates, the end of a profile
// discovery). Jobs run one at a time in the order posted; a job that waits
// for the viewer lets the event loop go on, and the next job starts only
// when it has ended. Nothing in here blocks or takes a lock: main thread only.

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "RemoteJob.h"

namespace remote {

class RemoteWorkQueue {
public:
    // Receives the error that ended a job; an empty sink drops it.
    using ErrorSink = std::function<void(std::exception_ptr error)>;

    RemoteWorkQueue() = default;
    RemoteWorkQueue(const RemoteWorkQueue&) = delete;
    RemoteWorkQueue& operator=(const RemoteWorkQueue&) = delete;
    ~RemoteWorkQueue() { Clear(); }

    // Runs `job` after every job posted before it: at once, inside this
    // call, when no job runs.
    void Post(RemoteJob job, ErrorSink onError = {});
    // The same for work of which only the newest matters: a job of the same
    // `key` that still waits for its turn is dropped, unstarted.
    void PostLatest(const std::string& key, RemoteJob job, ErrorSink onError = {});

    // Ends every job: the one waiting for a reply is never resumed (its
    // locals are destroyed now), the queued ones never start. Not from
    // inside a job.
    void Clear();

    // A job has started and not yet ended (it may be waiting for a reply).
    bool Busy() const { return running_.has_value(); }
    std::size_t Queued() const { return queued_.size(); }

private:
    struct Entry {
        std::string Key;
        RemoteJob Job;
        ErrorSink OnError;
    };

    // Starts queued jobs while none runs.
    void RunNext();
    // Resumes the running job until it waits or ends.
    void Advance();

    std::deque<Entry> queued_;
    std::optional<Entry> running_;
};

}  // namespace remote
