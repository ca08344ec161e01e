// Links to other managers: accepting and opening them, proving the code
// (with the caps on handshakes and failed proofs), and the requests and
// notices that travel on them.

#include <condition_variable>
#include <tuple>

#include "Log.h"
#include "ManagerCore.h"
#include "ManagerSupport.h"
#include "ProfileCore.h"

namespace tether {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxHandshakes = 32;           // server links still proving the code
constexpr std::size_t kMaxHandshakesPerAddress = 4;  // of them from one address
constexpr std::size_t kMaxFailureEntries = 1024;     // addresses remembered for their failures
constexpr std::size_t kMaxFailedProofsPerMinute = 10;
constexpr auto kFailureMemory = 60s;

}  // namespace

void ManagerCore::Accept()
{
    acceptor_.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
        if (error == asio::error::operation_aborted || !acceptor_.is_open())
            return;
        if (!error) {
            asio::error_code ec;
            const auto peer = socket.remote_endpoint(ec).address();
            if (!ec) {
                MakeRoomForHandshake(peer);
                auto link = std::make_shared<Link>(io_, std::move(socket), Link::Role::Server, Code(), identifier_,
                                                   limits_, this);
                allLinks_.insert(link);
                handshakes_.push_back(link);
                link->StartServer();
            }
        }
        Accept();
    });
}

void ManagerCore::MakeRoomForHandshake(const asio::ip::address& peer)
{
    std::erase_if(handshakes_, [](const auto& link) { return link->Closed() || link->Authenticated(); });
    std::map<asio::ip::address, std::size_t> perAddress;
    for (const auto& link : handshakes_)
        ++perAddress[link->PeerAddress()];
    asio::ip::address victim;
    if (perAddress[peer] >= kMaxHandshakesPerAddress) {
        victim = peer;
    } else if (handshakes_.size() >= kMaxHandshakes) {
        victim = std::max_element(perAddress.begin(), perAddress.end(), [](const auto& a, const auto& b) {
                     return a.second < b.second;
                 })->first;
    } else {
        return;
    }
    // The oldest of that address that has sent nothing yet, else its oldest.
    std::shared_ptr<Link> oldest;
    for (const auto& link : handshakes_) {
        if (link->PeerAddress() != victim)
            continue;
        if (!link->HeardFrom()) {
            oldest = link;
            break;
        }
        if (!oldest)
            oldest = link;
    }
    if (oldest) {
        DebugLog("manager %s: handshake cap reached, dropping the oldest of %s", identifier_.c_str(),
                 victim.to_string().c_str());
        oldest->Close();
    }
}

void ManagerCore::WithLink(const std::string& managerIdentifier, const std::optional<asio::ip::tcp::endpoint>& endpoint,
                           LinkWaiter waiter)
{
    if (!enabled_) {
        waiter(nullptr, false);
        return;
    }
    if (auto it = links_.find(managerIdentifier); it != links_.end()) {
        waiter(it->second, false);
        return;
    }
    if (auto it = opening_.find(managerIdentifier); it != opening_.end()) {
        it->second.Waiters.push_back(std::move(waiter));
        return;
    }
    if (!endpoint || (settings_.LoopbackOnly && !endpoint->address().is_loopback())) {
        waiter(nullptr, false);
        return;
    }
    auto code = Code();
    if (!code) {
        waiter(nullptr, false);
        return;
    }
    auto link = std::make_shared<Link>(io_, asio::ip::tcp::socket(io_), Link::Role::Client, std::move(code),
                                       identifier_, limits_, this);
    allLinks_.insert(link);
    opening_[managerIdentifier] = Opening{link, {std::move(waiter)}};
    link->StartClient(*endpoint);
}

void ManagerCore::OnLinkAuthenticated(const std::shared_ptr<Link>& link)
{
    {
        std::lock_guard lock(linksMutex_);
        links_[link->PeerId()] = link;  // the newest link to a manager carries new requests
    }
    DebugLog("manager %s: link to %s authenticated", identifier_.c_str(), link->PeerId().c_str());
    for (auto it = opening_.begin(); it != opening_.end(); ++it) {
        if (it->second.Client != link)
            continue;
        const bool expected = it->first == link->PeerId();
        auto waiters = std::move(it->second.Waiters);
        opening_.erase(it);
        for (auto& waiter : waiters)
            waiter(expected ? link : nullptr, false);
        return;
    }
}

void ManagerCore::CountFailedProof(const asio::ip::address& peer)
{
    const auto now = std::chrono::steady_clock::now();
    if (failures_.size() >= kMaxFailureEntries && !failures_.count(peer)) {
        // Bounded. Forgotten first: entries past their memory, then the least
        // penalised, so a flood of new addresses cannot wash out the others.
        std::erase_if(failures_, [&](const auto& entry) { return now - entry.second.Last > kFailureMemory; });
        if (failures_.size() >= kMaxFailureEntries)
            failures_.erase(std::min_element(failures_.begin(), failures_.end(), [](const auto& a, const auto& b) {
                return std::tie(a.second.Count, a.second.Last) < std::tie(b.second.Count, b.second.Last);
            }));
    }
    auto& failures = failures_[peer];
    if (now - failures.Last > kFailureMemory)
        failures.Count = 0;
    ++failures.Count;
    failures.Last = now;
}

bool ManagerCore::ProofBudgetLeft()
{
    const auto now = std::chrono::steady_clock::now();
    while (!recentFailures_.empty() && now - recentFailures_.front() > kFailureMemory)
        recentFailures_.pop_front();
    return recentFailures_.size() < kMaxFailedProofsPerMinute;
}

void ManagerCore::OnProofMissing(const asio::ip::address& peer)
{
    CountFailedProof(peer);
}

void ManagerCore::OnLinkAuthFailed(const std::shared_ptr<Link>& link)
{
    CountFailedProof(link->PeerAddress());
    if (link->GetRole() == Link::Role::Server) {
        recentFailures_.push_back(std::chrono::steady_clock::now());
        TTetheringManagerInfo info;
        info.ManagerIdentifier = link->PeerId();
        info.ConnectionString = link->PeerAddress().to_string();
        info.Adapter = &adapter_;
        RaiseManagerEvent(&TTetheringManager::OnAuthErrorFromLocal, info);
    }
}

std::chrono::milliseconds ManagerCore::ShareDelay(const asio::ip::address& peer)
{
    auto it = failures_.find(peer);
    if (it == failures_.end() || std::chrono::steady_clock::now() - it->second.Last > kFailureMemory)
        return 0ms;
    const int doublings = std::min(it->second.Count - 1, 4);
    return std::min(std::chrono::milliseconds(100 << doublings), std::chrono::milliseconds(1500));
}

void ManagerCore::OnLinkClosed(const std::shared_ptr<Link>& link)
{
    allLinks_.erase(link);
    std::erase(handshakes_, link);
    for (auto it = opening_.begin(); it != opening_.end(); ++it) {
        if (it->second.Client != link)
            continue;
        auto waiters = std::move(it->second.Waiters);
        opening_.erase(it);
        for (auto& waiter : waiters)
            waiter(nullptr, link->AuthFailed());
        break;
    }
    auto it = links_.find(link->PeerId());
    if (it == links_.end() || it->second != link)
        return;
    {
        std::lock_guard lock(linksMutex_);
        links_.erase(it);
        for (const auto& other : allLinks_)
            if (other->Authenticated() && other->PeerId() == link->PeerId()) {
                links_[other->PeerId()] = other;
                return;
            }
    }
    OnLinkLost(link->PeerId(), link->FellSilent());
}

std::optional<TTetheringManagerInfo> ManagerCore::PairedManager(const std::string& managerIdentifier)
{
    for (const auto& paired : PairedManagers.Snapshot())
        if (paired.ManagerIdentifier == managerIdentifier)
            return paired;
    return std::nullopt;
}

void ManagerCore::OnLinkLost(const std::string& managerIdentifier, bool fellSilent)
{
    // What the peer's profiles held of ours ends with the link; they ask
    // again on a new one if they still want it.
    for (const auto& profile : Profiles())
        profile->DropPeersOf(managerIdentifier);
    const auto paired = PairedManager(managerIdentifier);
    if (!enabled_ || !paired || fellSilent) {
        OnPeerGone(managerIdentifier);
        if (enabled_ && paired) {
            DebugLog("manager %s: paired manager %s fell silent", identifier_.c_str(), managerIdentifier.c_str());
            OnLinkDead(managerIdentifier);
        }
        return;
    }
    WithLink(managerIdentifier, ParseConnection(paired->ConnectionString),
             [this, managerIdentifier](std::shared_ptr<Link> link, bool) {
                 if (!link)
                     if (auto it = links_.find(managerIdentifier); it != links_.end())
                         link = it->second;  // the peer opened one meanwhile
                 if (link) {
                     AskAgainForHeld(managerIdentifier, link);
                     return;
                 }
                 OnPeerGone(managerIdentifier);
                 OnLinkDead(managerIdentifier);
             });
}

void ManagerCore::AskAgainForHeld(const std::string& managerIdentifier, const std::shared_ptr<Link>& link)
{
    // Sent in order on one link, so each connection is made again before its
    // subscriptions are asked for. A refusal ends what it refused; a link
    // lost meanwhile is the next loss's business.
    auto refused = [](const RequestResult& result) {
        return result.Outcome != RequestOutcome::LinkLost &&
               (result.Outcome != RequestOutcome::Reply || result.Status != wire::Status::Ok);
    };
    for (const auto& profile : Profiles()) {
        const auto held = profile->HeldOf(managerIdentifier);
        std::weak_ptr<ProfileCore> weak = profile;
        for (const auto& peer : held.Connections)
            link->Request(profile->RequestTo(wire::MsgType::Connect, peer.second), kRequestLimit,
                          [weak, peer, refused](RequestResult& result) {
                              if (auto core = weak.lock(); core && refused(result))
                                  core->SetConnectedTo(peer, false);
                          });
        for (const auto& subscription : held.Subscriptions) {
            const PeerProfile& publisher = subscription.first;
            const std::string& name = subscription.second;
            link->Request(profile->RequestTo(wire::MsgType::Subscribe, publisher.second, name), kRequestLimit,
                          [weak, publisher, name, refused](RequestResult& result) {
                              if (auto core = weak.lock(); core && refused(result))
                                  core->RemoveSubscription(publisher, name);
                          });
            // A change made while the link was down sent no notice: the
            // current value stands in for it.
            link->Request(profile->RequestTo(wire::MsgType::GetResource, publisher.second, name), kRequestLimit,
                          [this, weak, publisher, name](RequestResult& result) {
                              auto core = weak.lock();
                              if (!core || result.Outcome != RequestOutcome::Reply ||
                                  result.Status != wire::Status::Ok || !core->IsSubscribed(publisher, name))
                                  return;
                              if (auto resource = result.ReplyResource())
                                  PostResourceUpdate(core, publisher.second, std::move(*resource), true);
                          });
        }
    }
}

void ManagerCore::OnLinkDead(const std::string& managerIdentifier)
{
    {
        std::lock_guard lock(linksMutex_);
        if (links_.count(managerIdentifier))
            return;  // the peer opened a new link meanwhile
    }
    if (!enabled_ || !PairedManager(managerIdentifier))
        return;
    DebugLog("manager %s: link to paired manager %s is dead", identifier_.c_str(), managerIdentifier.c_str());
    OnShutdownNotice(managerIdentifier);
}

void ManagerCore::OnPeerGone(const std::string& managerIdentifier)
{
    for (const auto& profile : Profiles())
        profile->DropManager(managerIdentifier);
}

RequestResult ManagerCore::Request(const std::string& managerIdentifier,
                                   std::optional<asio::ip::tcp::endpoint> endpoint, const wire::Outgoing& message,
                                   bool& notSent)
{
    struct Wait {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool notSent = false;
        RequestResult result;
    };
    auto wait = std::make_shared<Wait>();
    auto complete = [wait](RequestResult& result, bool nothingSent) {
        {
            std::lock_guard lock(wait->mutex);
            if (wait->finished)
                return;
            wait->finished = true;
            wait->notSent = nothingSent;
            wait->result = std::move(result);
        }
        // Outside the lock: the woken caller does not block on it again.
        wait->done.notify_one();
    };
    if (!enabled_ || io_.stopped()) {
        notSent = true;
        return {};
    }
    std::shared_ptr<Link> link;
    {
        std::lock_guard lock(linksMutex_);
        if (auto it = links_.find(managerIdentifier); it != links_.end())
            link = it->second;
    }
    std::uint32_t id = 0;
    auto limit = kRequestLimit;
    if (link) {
        // The usual case: sent from this thread, answered from the I/O thread.
        id = link->Call(message, [complete](RequestResult& result) { complete(result, false); });
    } else {
        limit += limits_.AuthDeadline * 2;  // a link is made first
        asio::post(io_, [this, managerIdentifier, endpoint, message, complete] {
            WithLink(managerIdentifier, endpoint, [message, complete](const std::shared_ptr<Link>& made, bool) {
                if (!made) {
                    RequestResult lost;
                    complete(lost, true);
                    return;
                }
                made->Request(message, kRequestLimit, [complete](RequestResult& result) { complete(result, false); });
            });
        });
    }
    std::unique_lock lock(wait->mutex);
    if (!wait->done.wait_for(lock, limit, [&] { return wait->finished; })) {
        wait->finished = true;
        lock.unlock();
        if (link && id != 0)
            link->Forget(id);
        RequestResult timeout;
        timeout.Outcome = RequestOutcome::Timeout;
        notSent = false;
        return timeout;
    }
    notSent = wait->notSent;
    return std::move(wait->result);
}

void ManagerCore::Notify(const std::string& managerIdentifier, wire::Outgoing message)
{
    if (!enabled_)
        return;
    std::shared_ptr<Link> link;
    {
        std::lock_guard lock(linksMutex_);
        if (auto it = links_.find(managerIdentifier); it != links_.end())
            link = it->second;
    }
    if (link)
        link->Send(message);
}

std::optional<asio::ip::tcp::endpoint> ManagerCore::EndpointOf(const TTetheringProfileInfo& profile) const
{
    for (const auto& connection : profile.AllowedConnections)
        if (connection.AdapterType == "Network")
            if (auto endpoint = ParseConnection(connection.Connection))
                return endpoint;
    for (const auto* list : {&PairedManagers, &RemoteManagers})
        for (const auto& manager : list->Snapshot())
            if (manager.ManagerIdentifier == profile.ManagerIdentifier)
                if (auto endpoint = ParseConnection(manager.ConnectionString))
                    return endpoint;
    return std::nullopt;
}

}  // namespace tether
