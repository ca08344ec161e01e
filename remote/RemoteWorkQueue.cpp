#include "RemoteWorkQueue.h"

#include <algorithm>

namespace remote {

void RemoteWorkQueue::Post(RemoteJob job, ErrorSink onError)
{
    queued_.push_back({std::string(), std::move(job), std::move(onError)});
    RunNext();
}

void RemoteWorkQueue::PostLatest(const std::string& key, RemoteJob job, ErrorSink onError)
{
    std::erase_if(queued_, [&](const Entry& waiting) { return waiting.Key == key; });
    queued_.push_back({key, std::move(job), std::move(onError)});
    RunNext();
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
    const RemoteJob::Handle job = running_->Job.handle();
    job.resume();
    if (!running_ || running_->Job.handle() != job || !job.done())
        return;  // waits for a reply (or the queue was cleared meanwhile)
    // Still running while its error is shown: a click meanwhile waits its turn.
    const ErrorSink onError = running_->OnError;
    if (const std::exception_ptr error = job.promise().Error; error && onError)
        onError(error);
    running_.reset();
}

}  // namespace remote
