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

constexpr std::size_t kMaxHandshakes = 32;                  // server links still proving the code
constexpr std::size_t kMaxHandshakesPerAddress = 4;         // of them from one address
constexpr std::size_t kMaxUnconfirmedProofsPerMinute = 10;  // this side's proofs
constexpr auto kFailureMemory = 60s;
constexpr auto kProvenMemory = 24h;  // an address that proved the code keeps pairing this long
constexpr std::size_t kMaxProvenEntries = 256;
constexpr std::size_t kMaxLinksPerPeer = 4;        // authenticated links to one manager
constexpr std::size_t kMaxLinksPerAddress = 16;    // and from one address
constexpr std::size_t kMostLinks = 512;            // in all, fewer when descriptors are scarce
constexpr std::size_t kMaxFrameBytes = 32u << 20;  // held for unfinished frames by all links together

// Picks one element with equal chance per slot. The list must not be empty, because the size is
// the divisor; both callers pass a list that holds at least one entry by construction.
template <typename T>
const T& AtRandom(const std::vector<T>& items)
{
    return items[crypto::RandomUInt32() % items.size()];
}

}  // namespace

// Derives the total from the process's descriptor limit, keeping 96 back (32 handshakes and 64 for
// the rest). A limit of 256 gives 160 links, 1024 gives the cap of 512, and anything up to 104
// gives the floor of 8, which also keeps the unsigned subtraction from wrapping.
std::size_t MaxAuthenticatedLinks()
{
    // Every link is a descriptor; the handshakes and the program need some too.
    const std::optional<std::size_t> limit = tavlore::os::DescriptorLimit();
    if (!limit)
        return kMostLinks;
    const std::size_t spare = kMaxHandshakes + 64;
    return *limit > spare + 8 ? std::min(kMostLinks, *limit - spare) : 8;
}

void ManagerCore::Accept()
{
    acceptor_.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
        if (error == asio::error::operation_aborted || !acceptor_.is_open())
            return;
        if (error) {
            OnAcceptError(error);
            return;
        }
        asio::error_code ec;
        const auto peer = socket.remote_endpoint(ec).address();
        if (!ec)
            StartServerLink(SocketTransport(std::move(socket)), peer);
        Accept();
    });
}

void ManagerCore::StartServerLink(std::unique_ptr<Transport> transport, const asio::ip::address& peer)
{
    MakeRoomForHandshake(peer);
    auto link =
        std::make_shared<Link>(io_, std::move(transport), Link::Role::Server, Code(), identifier_, limits_, this);
    allLinks_.insert(link);
    handshakes_.push_back(link);
    link->StartServer();
}

void ManagerCore::OnAcceptError(const asio::error_code& error)
{
    DebugLog("manager %s: accepting failed (%s), pausing", identifier_.c_str(), error.message().c_str());
    // The connection that waits would wait in vain: taken and closed at once.
    spareDescriptor_.TurnAwayWaiting(acceptor_.native_handle());
    const auto now = std::chrono::steady_clock::now();
    acceptPause_ =
        NextAcceptPause(acceptPause_, std::chrono::duration_cast<std::chrono::milliseconds>(now - lastAcceptFailure_));
    lastAcceptFailure_ = now;
    acceptTimer_.expires_after(acceptPause_);
    acceptTimer_.async_wait([this](const asio::error_code& waited) {
        if (!waited && acceptor_.is_open())
            Accept();
    });
}

// Closes at most one handshake, chosen from the peer's own when that address is at its cap, else
// from all when the table is full. Called before the newcomer is added, so the caps hold once it
// has joined.
void ManagerCore::MakeRoomForHandshake(const asio::ip::address& peer)
{
    // OnLinkAuthenticated leaves its link in this list, so finished handshakes are swept out here
    // before anything is counted. Without this they would use up the caps.
    std::erase_if(handshakes_, [](const auto& link) { return link->Closed() || link->Authenticated(); });
    std::vector<std::shared_ptr<Link>> pool;
    for (const auto& link : handshakes_)
        if (link->PeerAddress() == peer)
            pool.push_back(link);
    // An address with four handshakes pays with one of its own, even when the table has room. An
    // address below its cap costs nobody anything until 32 are open in all.
    if (pool.size() < kMaxHandshakesPerAddress) {
        if (handshakes_.size() < kMaxHandshakes)
            return;
        pool = handshakes_;
    }
    // Those that have sent nothing go first; among the rest, those of the
    // busiest address. Ties are broken at random, so no address can be
    // chosen as the victim by its place in any order.
    std::vector<std::shared_ptr<Link>> silent;
    std::copy_if(pool.begin(), pool.end(), std::back_inserter(silent), [](const auto& l) { return !l->HeardFrom(); });
    if (!silent.empty())
        pool = std::move(silent);
    std::map<asio::ip::address, std::size_t> perAddress;
    std::size_t busiest = 0;
    for (const auto& link : pool)
        busiest = std::max(busiest, ++perAddress[link->PeerAddress()]);
    // Keeps the links of the address or addresses with the highest count. With counts of 3, 3 and
    // 1, six links stay in the draw. At least one is left, as AtRandom requires.
    std::erase_if(pool, [&](const auto& link) { return perAddress[link->PeerAddress()] < busiest; });
    const auto victim = AtRandom(pool);
    DebugLog("manager %s: handshake cap reached, closing one of %s", identifier_.c_str(),
             victim->PeerAddress().to_string().c_str());
    victim->Evict();  // no failure of its address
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
    auto link = std::make_shared<Link>(io_, SocketTransport(asio::ip::tcp::socket(io_)), Link::Role::Client,
                                       std::move(code), identifier_, limits_, this);
    allLinks_.insert(link);
    opening_[managerIdentifier] = Opening{link, {std::move(waiter)}};
    link->StartClient(*endpoint);
}

// Files the link under the identity it proved, applies the caps, then wakes whoever was waiting
// for it: a pairing, or the waiters of WithLink. A link a peer opened to us matches neither and is
// just kept for later requests.
void ManagerCore::OnLinkAuthenticated(const std::shared_ptr<Link>& link)
{
    {
        // Held just for the map change. The callbacks further down can reach OnLinkDead, which
        // takes the same non-recursive mutex.
        std::lock_guard lock(linksMutex_);
        links_[link->PeerId()] = link;  // the newest link to a manager carries new requests
    }
    DebugLog("manager %s: link to %s authenticated", identifier_.c_str(), link->PeerId().c_str());
    if (link->GetRole() == Link::Role::Server) {
        // This address knows the code: it keeps pairing while others guess.
        if (proven_.size() >= kMaxProvenEntries && !proven_.count(link->PeerAddress()))
            proven_.erase(std::min_element(proven_.begin(), proven_.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; }));
        proven_[link->PeerAddress()] = std::chrono::steady_clock::now();
    }
    authenticated_.push_back(link);
    CapAuthenticatedLinks(link);
    if (link->Closed())
        return;
    if (auto it = pairingLinks_.find(link); it != pairingLinks_.end()) {
        // Moved out and erased before the call, so the callback may change pairingLinks_, and a
        // later close of this link does not run it a second time.
        auto done = std::move(it->second);
        pairingLinks_.erase(it);
        done(false);
        return;
    }
    for (auto it = opening_.begin(); it != opening_.end(); ++it) {
        if (it->second.Client != link)
            continue;
        // Some other manager may answer at the address. Its link stays usable under its own
        // identifier in links_, but the waiters asked for a particular manager and get null.
        const bool expected = it->first == link->PeerId();
        auto waiters = std::move(it->second.Waiters);
        opening_.erase(it);
        for (auto& waiter : waiters)
            waiter(expected ? link : nullptr, false);
        return;
    }
}

// Collects the victims under the three caps first and closes them at the end, since OnLinkClosed
// erases from authenticated_, which must not change while it is being walked.
void ManagerCore::CapAuthenticatedLinks(const std::shared_ptr<Link>& link)
{
    std::erase_if(authenticated_, [](const auto& l) { return l->Closed(); });
    std::vector<std::shared_ptr<Link>> victims;
    // Walks from the oldest link and marks matching ones until the count is down to the cap. With
    // a fifth link to one manager and a cap of four, the oldest of the five goes. The newcomer is
    // passed over, and a link already marked is not listed twice.
    auto oldestOf = [&](auto matches, std::size_t cap) {
        std::size_t count = 0;
        for (const auto& l : authenticated_)
            count += matches(l) ? 1 : 0;
        for (const auto& l : authenticated_)
            if (count > cap && l != link && matches(l) &&
                std::find(victims.begin(), victims.end(), l) == victims.end()) {
                victims.push_back(l);
                --count;
            }
    };
    oldestOf([&](const auto& l) { return l->PeerId() == link->PeerId(); }, kMaxLinksPerPeer);
    oldestOf([&](const auto& l) { return l->PeerAddress() == link->PeerAddress(); }, kMaxLinksPerAddress);
    // Over the cap in all: the oldest link of the address with the most,
    // ties broken at random.
    if (authenticated_.size() - victims.size() > maxLinks_) {
        std::map<asio::ip::address, std::size_t> perAddress;
        std::size_t most = 0;
        for (const auto& l : authenticated_)
            most = std::max(most, ++perAddress[l->PeerAddress()]);
        std::vector<asio::ip::address> busiest;
        for (const auto& [address, count] : perAddress)
            if (count == most)
                busiest.push_back(address);
        const auto address = AtRandom(busiest);
        for (const auto& l : authenticated_)
            if (l != link && l->PeerAddress() == address) {
                victims.push_back(l);
                break;
            }
    }
    for (const auto& victim : victims) {
        DebugLog("manager %s: too many links, closing one to %s", identifier_.c_str(), victim->PeerId().c_str());
        victim->Close();
    }
}

// Membership alone is not enough: entries are not removed when they expire, so the age is checked
// at each lookup.
bool ManagerCore::Proven(const asio::ip::address& peer) const
{
    auto it = proven_.find(peer);
    return it != proven_.end() && std::chrono::steady_clock::now() - it->second < kProvenMemory;
}

void ManagerCore::CountFailedProof(const asio::ip::address& peer, bool checked)
{
    failedProofs_.Count(peer, checked, Proven(peer), std::chrono::steady_clock::now());
}

namespace {

// Drops the times that left the last minute; the number left.
std::size_t Recent(std::deque<std::chrono::steady_clock::time_point>& times, std::chrono::steady_clock::time_point now)
{
    while (!times.empty() && now - times.front() > kFailureMemory)
        times.pop_front();
    return times.size();
}

// How long until fewer than `max` of `times` are left in the last minute
// (at least a second).
std::chrono::seconds UntilBelow(const std::deque<std::chrono::steady_clock::time_point>& times, std::size_t max,
                                std::chrono::steady_clock::time_point now)
{
    const auto opens = times[times.size() - max] + kFailureMemory;
    return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(opens - now));
}

}  // namespace

std::optional<ProofLockOut> ManagerCore::LockedOut(const asio::ip::address& peer, bool byCode)
{
    // While no first pairing is taken, only an address that proved the code
    // before gets as far as a proof of the code: nothing else can use the
    // budgets up. A ticket or a key is no guess at the code (too long to
    // guess, and a ticket is drawn only while the code is shown), so a phone
    // that holds a key links from any address.
    if (byCode && !takesFirstPairings_ && !proven_.count(peer))
        return ProofLockOut{wire::RefusalReason::FirstPairingsClosed, std::chrono::seconds(0)};
    return failedProofs_.LockedOut(peer, Proven(peer), std::chrono::steady_clock::now());
}

std::chrono::seconds ManagerCore::ProofBudgetWait()
{
    const auto now = std::chrono::steady_clock::now();
    if (Recent(unconfirmedProofs_, now) < kMaxUnconfirmedProofsPerMinute)
        return std::chrono::seconds(0);
    return UntilBelow(unconfirmedProofs_, kMaxUnconfirmedProofsPerMinute, now);
}

// Reserves a slot for a proof this side is about to send. Proofs in flight count along with the
// unconfirmed ones, so seven unconfirmed and three pending refuse the next; otherwise many
// parallel links could pass the cap before any answer came. Each true must be matched by one
// OnProofAnswered, or the slot stays taken.
bool ManagerCore::TakeProofBudget()
{
    const auto now = std::chrono::steady_clock::now();
    while (!unconfirmedProofs_.empty() && now - unconfirmedProofs_.front() > kFailureMemory)
        unconfirmedProofs_.pop_front();
    if (unconfirmedProofs_.size() + static_cast<std::size_t>(proofsInFlight_) >= kMaxUnconfirmedProofsPerMinute)
        return false;
    ++proofsInFlight_;
    return true;
}

// Returns the slot taken by TakeProofBudget. A confirmed proof frees it at once; an unconfirmed
// one keeps it occupied for another minute, counted from now.
void ManagerCore::OnProofAnswered(bool confirmed)
{
    --proofsInFlight_;
    if (!confirmed)
        unconfirmedProofs_.push_back(std::chrono::steady_clock::now());
}

// Decides whether `link` may buffer `more` bytes, counting them as if already held. If the asking
// link holds 6 MiB and wants 2 more while another holds 25, the total is 33 MiB, over the cap of
// 32: the other is closed and the request granted.
bool ManagerCore::RoomForFrameBytes(const Link& link, std::size_t more)
{
    auto size = [&](const Link* l) { return l->HeldBytes() + (l == &link ? more : 0); };
    std::size_t held = more;
    const Link* largest = &link;
    for (const auto& other : allLinks_) {
        held += other->HeldBytes();
        // Strictly greater, so in a tie the asking link counts as the largest and is refused,
        // instead of another being closed for it.
        if (size(other.get()) > size(largest))
            largest = other.get();
    }
    if (held <= kMaxFrameBytes)
        return true;
    // False leaves it to the caller to deal with its own link; nothing is closed here.
    if (largest == &link)
        return false;
    // The link that holds the most gives way (it is not this one).
    for (const auto& other : allLinks_)
        if (other.get() == largest) {
            DebugLog("manager %s: unfinished frames over their cap, closing the largest", identifier_.c_str());
            other->Close();
            break;
        }
    // Closing one is enough: the closed link held more than the asking one will, hence more than
    // the growth, so the total ends up lower than before the request.
    return true;
}

void ManagerCore::OnProofMissing(const asio::ip::address& peer)
{
    CountFailedProof(peer, false);
}

void ManagerCore::OnLinkAuthFailed(const std::shared_ptr<Link>& link)
{
    if (link->GetRole() == Link::Role::Server) {
        CountFailedProof(link->PeerAddress(), true);
        TTetheringManagerInfo info;
        info.ManagerIdentifier = link->PeerId();
        info.ConnectionString = link->PeerAddress().to_string();
        info.Adapter = &adapter_;
        RaiseManagerEvent(&TTetheringManager::OnAuthErrorFromLocal, info);
    }
}

std::chrono::milliseconds ManagerCore::ShareDelay(const asio::ip::address& peer)
{
    return failedProofs_.ShareDelay(peer, std::chrono::steady_clock::now());
}

void ManagerCore::OnLinkClosed(const std::shared_ptr<Link>& link)
{
    eventBacklogs_.erase(link.get());  // its waiting events still count off their own
    allLinks_.erase(link);
    std::erase(handshakes_, link);
    std::erase(authenticated_, link);
    if (auto it = pairingLinks_.find(link); it != pairingLinks_.end()) {
        auto done = std::move(it->second);
        pairingLinks_.erase(it);
        done(true);
    }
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

// What the peer held of ours is dropped in any case; what our profiles hold of the peer's survives
// until reconnecting has failed. If this manager is disabled, the peer is not paired or the link
// fell silent, there is no attempt and both directions end now.
void ManagerCore::OnLinkLost(const std::string& managerIdentifier, bool fellSilent)
{
    // What the peer's profiles held of ours ends with the link; they ask
    // again on a new one if they still want it.
    for (const auto& profile : Profiles())
        profile->DropPeersOf(managerIdentifier);
    const auto paired = PairedManager(managerIdentifier);
    if (!enabled_ || !paired || fellSilent) {
        OnPeerGone(managerIdentifier);
        // Enabled and paired here means that silence was the reason, so the manager is reported as
        // shut down as well.
        if (enabled_ && paired) {
            DebugLog("manager %s: paired manager %s fell silent", identifier_.c_str(), managerIdentifier.c_str());
            OnLinkDead(managerIdentifier);
        }
        return;
    }
    WithLink(managerIdentifier, ParseConnection(paired->ConnectionString),
             [this, managerIdentifier](std::shared_ptr<Link> link, bool) {
                 // Our own attempt can fail although the manager is back, for instance when it
                 // connected to us in the meantime. That link serves just as well.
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
            link->Request(profile->RequestTo(wire::MsgType::Connect, peer.second), RequestLimit(),
                          [weak, peer, refused](RequestResult& result) {
                              if (auto core = weak.lock(); core && refused(result))
                                  core->SetConnectedTo(peer, false);
                          });
        for (const auto& subscription : held.Subscriptions) {
            const PeerProfile& publisher = subscription.first;
            const std::string& name = subscription.second;
            link->Request(profile->RequestTo(wire::MsgType::Subscribe, publisher.second, name), RequestLimit(),
                          [weak, publisher, name, refused](RequestResult& result) {
                              if (auto core = weak.lock(); core && refused(result))
                                  core->RemoveSubscription(publisher, name);
                          });
            // A change made while the link was down sent no notice: the
            // current value stands in for it.
            link->Request(profile->RequestTo(wire::MsgType::GetResource, publisher.second, name), RequestLimit(),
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

// Treats a paired manager that cannot be reached as if it had announced its shutdown, unless a
// link to it exists by now, it is no longer paired or this manager is disabled.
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
    auto limit = RequestLimit();
    if (link) {
        // The usual case: sent from this thread, answered from the I/O thread.
        id = link->Call(message, [complete](RequestResult& result) { complete(result, false); });
    } else {
        limit += limits_.AuthDeadline * 2;  // a link is made first
        asio::post(io_, [this, managerIdentifier, endpoint, message, complete] {
            WithLink(managerIdentifier, endpoint, [this, message, complete](const std::shared_ptr<Link>& made, bool) {
                if (!made) {
                    RequestResult lost;
                    complete(lost, true);
                    return;
                }
                made->Request(message, RequestLimit(), [complete](RequestResult& result) { complete(result, false); });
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

// Sends on an existing link and does not open one. Without a link the message is dropped and the
// caller is not told.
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

// The connections the profile itself names come first, then the address of its manager among the
// paired ones, then among those found by a search. Entries that do not parse are skipped, so one
// bad string does not hide a usable address further on.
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
