#pragma once

// One ordered queue of the remote's work on the main thread: every click
// (Connect included), every status update, every end of a discovery and
// every dialog the remote opens. Jobs run one at a time in the order posted;
// a job that waits for the viewer lets the event loop go on, and the next
// job starts only when it has ended. Nothing in here blocks or takes a lock:
// main thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "remote/RemoteJob.h"

namespace remote {

class RemoteWorkQueue {
public:
    // Receives the error that ended a job (it may open a dialog: the job
    // counts as running until the sink returns).
    using ErrorSink = std::function<void(std::exception_ptr error)>;

    RemoteWorkQueue() = default;
    RemoteWorkQueue(const RemoteWorkQueue&) = delete;
    RemoteWorkQueue& operator=(const RemoteWorkQueue&) = delete;
    ~RemoteWorkQueue() { Clear(); }

    // Runs `job` after every job posted before it: at once, inside this
    // call, when no job runs.
    void Post(RemoteJob job, ErrorSink onError);
    // The same for work of which only the newest matters: when a job of the
    // same `key` still waits for its turn, the new job takes its place
    // there (the old one never starts); otherwise it joins the end.
    void PostLatest(const std::string& key, RemoteJob job, ErrorSink onError);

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
        std::uint64_t Serial = 0;  // tells a job from one that took its place after Clear
    };

    // Starts queued jobs while none runs.
    void RunNext();
    // Resumes the running job until it waits or ends.
    void Advance();

    bool IsRunning(std::uint64_t serial) const { return running_ && running_->Serial == serial; }

    std::deque<Entry> queued_;
    std::optional<Entry> running_;
    std::uint64_t posted_ = 0;
};

}  // namespace remote
