#include "remote/RemoteWorkQueue.h"

#include <algorithm>
#include <utility>

namespace remote {

void RemoteWorkQueue::Post(RemoteJob job, ErrorSink onError)
{
    queued_.push_back({std::string(), std::move(job), std::move(onError), ++posted_});
    RunNext();
}

void RemoteWorkQueue::PostLatest(const std::string& key, RemoteJob job, ErrorSink onError)
{
    const auto waiting =
        std::find_if(queued_.begin(), queued_.end(), [&](const Entry& entry) { return entry.Key == key; });
    if (waiting == queued_.end()) {
        queued_.push_back({key, std::move(job), std::move(onError), ++posted_});
        RunNext();
        return;
    }
    // In its place: the clicks posted after the older one still come after.
    Entry replaced = std::exchange(*waiting, Entry{key, std::move(job), std::move(onError), ++posted_});
}

void RemoteWorkQueue::Clear()
{
    // Moved out first: a job's locals may run code as they are destroyed.
    std::deque<Entry> queued = std::move(queued_);
    std::optional<Entry> running = std::move(running_);
    queued_.clear();
    running_.reset();
}

void RemoteWorkQueue::RunNext()
{
    while (!running_ && !queued_.empty()) {
        running_.emplace(std::move(queued_.front()));
        queued_.pop_front();
        running_->Job.handle().promise().GoOn = [this] {
            Advance();
            RunNext();
        };
        Advance();
    }
}

void RemoteWorkQueue::Advance()
{
    const std::uint64_t serial = running_->Serial;
    const RemoteJob::Handle job = running_->Job.handle();
    job.resume();
    if (!IsRunning(serial) || !job.done())
        return;  // waits for a reply (or the queue was cleared meanwhile)
    // Still running while its error is shown: a click meanwhile waits its turn.
    const ErrorSink onError = running_->OnError;
    if (const std::exception_ptr error = job.promise().Error; error && onError)
        onError(error);
    // The sink may run a nested event loop in which the queue was cleared
    // and other work posted: only this job ends here.
    if (IsRunning(serial))
        running_.reset();
}

}  // namespace remote
