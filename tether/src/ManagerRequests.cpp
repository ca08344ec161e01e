// Requests that do not wait: the caller seals and sends the request itself,
// as the waiting form does, and the I/O thread that reads the reply hands it
// to the completion. Nothing waits on any thread.

#include <atomic>

#include "ManagerCore.h"

namespace tether {

namespace {

// One request in flight: ends once, by the reply, the loss of the link or its
// time limit, whichever comes first.
struct AsyncRequest {
    AsyncRequest(asio::io_context& io, ManagerCore::RequestCompletion complete) : Io(io), Complete(std::move(complete))
    {
    }

    // True for the first ending only.
    bool Finish(RequestResult& result, bool notSent)
    {
        if (Finished.exchange(true))
            return false;
        auto complete = std::move(Complete);
        complete(result, notSent);
        // The time limit is no longer needed; its timer is only ever touched
        // on the I/O thread.
        if (auto timer = Limit) {
            if (Io.get_executor().running_in_this_thread())
                timer->cancel();
            else
                asio::post(Io, [timer] { timer->cancel(); });
        }
        return true;
    }

    asio::io_context& Io;  // the manager's, which outlives every request's ending
    std::atomic<bool> Finished{false};
    ManagerCore::RequestCompletion Complete;  // used by the one who finishes
    std::atomic<std::uint32_t> Id{0};
    // Set once, before the request goes out, so before any other thread can
    // finish it.
    std::shared_ptr<asio::steady_timer> Limit;
};

}  // namespace

void ManagerCore::RequestAsync(const std::string& managerIdentifier, std::optional<asio::ip::tcp::endpoint> endpoint,
                               const wire::Outgoing& message, RequestCompletion complete)
{
    auto request = std::make_shared<AsyncRequest>(io_, std::move(complete));
    if (!enabled_ || io_.stopped()) {
        RequestResult none;
        request->Finish(none, true);
        return;
    }
    std::shared_ptr<Link> link;
    {
        std::lock_guard lock(linksMutex_);
        if (auto it = links_.find(managerIdentifier); it != links_.end())
            link = it->second;
    }
    if (!link) {
        // A link is made first, on the I/O thread, which then sends the
        // request with the link's own time limit.
        asio::post(io_, [this, managerIdentifier, endpoint, message, request] {
            WithLink(managerIdentifier, endpoint, [this, message, request](const std::shared_ptr<Link>& made, bool) {
                if (!made) {
                    RequestResult lost;
                    request->Finish(lost, true);
                    return;
                }
                made->Request(message, RequestLimit(),
                              [request](RequestResult& result) { request->Finish(result, false); });
            });
        });
        return;
    }
    // The usual case: the limit is armed before the request goes out, so a
    // reply can never come before it; then sent from this thread.
    auto limit = std::make_shared<asio::steady_timer>(io_, RequestLimit());
    request->Limit = limit;
    std::weak_ptr<Link> weakLink = link;
    limit->async_wait([request, weakLink](const asio::error_code& error) {
        if (error)
            return;  // cancelled: the request ended before its limit
        RequestResult timeout;
        timeout.Outcome = RequestOutcome::Timeout;
        if (request->Finish(timeout, false))
            if (auto expired = weakLink.lock())
                expired->Forget(request->Id);
    });
    request->Id = link->Call(message, [request](RequestResult& result) { request->Finish(result, false); });
}

}  // namespace tether
