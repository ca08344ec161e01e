// Pairing, un-pairing, profile discovery, and what a peer's shutdown notice
// undoes; the remote profiles learned on the way.

#include "ManagerCore.h"
#include "ManagerSupport.h"
#include "ProfileCore.h"

namespace tether {

namespace {

using wire::MsgType;
using wire::Status;

using namespace std::chrono_literals;

// One manager can fill at most this share of learned_, so a peer that keeps announcing new
// identifiers cannot use up the total below on its own. LearnProfiles applies both caps.
constexpr std::size_t kMaxLearnedPerManager = wire::kMaxProfiles;
constexpr std::size_t kMaxLearned = 4096;
// Cuts the first list of addresses in PairManager. Retries are added to that list later, so one
// pairing makes at most 4 + 2 = 6 connection attempts.
constexpr std::size_t kMaxPairingAddresses = 4;  // each gets a proof, so each may test a guess
constexpr auto kPairingHedge = 500ms;            // an address that has not proved the code by then
constexpr int kMaxPairingRetries = 2;
// Only words the message in ReportPairingFailure. The decision that the budget is used up comes
// from Link::OutOfProofBudget(), so changing this number changes the text and not the limit.
constexpr int kMaxUnconfirmedProofs = 10;  // a minute (ManagerLinks.cpp)

}  // namespace

// ---- pairing and profile discovery -----------------------------------------------

// One PairManager: the addresses to try, the links trying them, and what
// came of them.
struct ManagerCore::Pairing {
    TTetheringManagerInfo Info;
    // In the order of trying. Entries below Next have been started, those from Next on are still
    // to come. A retry is inserted at Next, which keeps that split true.
    std::vector<asio::ip::tcp::endpoint> Endpoints;
    std::optional<asio::ip::tcp::endpoint> PairedBefore;  // where that manager was paired before
    // Counted before the address of an earlier pairing is put in and before the cut to
    // kMaxPairingAddresses, so it can differ from Endpoints.size(). ReportPairingFailure uses it
    // to judge whether a refusal can be blamed on the code.
    std::size_t Answering = 0;                            // distinct addresses that answer in its name
    std::size_t Next = 0;                                 // the next address to try
    // Links started and not yet settled. The pairing can fail only once this is empty, since a
    // slower address may still confirm the code.
    std::vector<std::shared_ptr<Link>> Trying;
    std::unique_ptr<asio::steady_timer> Hedge;  // starts the next address when the last is slow
    // Set once, on success or on failure. Late link callbacks and hedge timers check it and do
    // nothing, so a pairing ends with one outcome.
    bool Done = false;
    int Refused = 0;                        // addresses that refused our proof
    bool RefusedWherePaired = false;        // among them the address where that manager was paired before
    int Unconfirmed = 0;                    // addresses that took our proof and neither confirmed nor refused it
    bool OutOfBudget = false;               // this side's budget of unconfirmed proofs is used up
    std::optional<ProofLockOut> LockedOut;  // an address took no proof from us for now, and said why
    int Retries = 0;                        // addresses tried again after closing before their share
};

void ManagerCore::PairManager(const TTetheringManagerInfo& info)
{
    // A manager that is paired already is left alone: no proof is sent and no event is raised.
    for (const auto& paired : PairedManagers.Snapshot())
        if (paired.ManagerIdentifier == info.ManagerIdentifier)
            return;
    if (!enabled_)
        ThrowDisabled();
    auto pairing = std::make_shared<Pairing>();
    pairing->Info = info;
    // Every address that answers in that manager's name may be a forgery,
    // and each proof sent lets its receiver test one guess of the code. So
    // a few addresses at most: the one where that manager was paired before
    // first, then the others in a random order (a forger that answers first
    // gains nothing by it), those not tried in an earlier pairing first.
    std::vector<asio::ip::tcp::endpoint> answering;
    // Skips strings that do not parse as an address and those already in the list, so an address
    // named both in info and among the candidates counts once in Answering.
    auto add = [](std::vector<asio::ip::tcp::endpoint>& to, const std::string& connection) {
        if (auto endpoint = ParseConnection(connection))
            if (std::find(to.begin(), to.end(), *endpoint) == to.end())
                to.push_back(*endpoint);
    };
    {
        // mutex_ and candidatesMutex_ are taken one after the other, never nested, so no lock
        // order has to be kept between them here.
        std::lock_guard lock(mutex_);
        if (auto it = pairedAddresses_.find(info.ManagerIdentifier); it != pairedAddresses_.end())
            pairing->PairedBefore = ParseConnection(it->second);
    }
    add(answering, info.ConnectionString);
    std::set<asio::ip::tcp::endpoint> triedBefore;
    {
        std::lock_guard lock(candidatesMutex_);
        if (auto it = candidates_.find(info.ManagerIdentifier); it != candidates_.end())
            for (const auto& connection : it->second)
                add(answering, connection);
        if (auto it = triedBefore_.find(info.ManagerIdentifier); it != triedBefore_.end())
            triedBefore = it->second;
    }
    pairing->Answering = answering.size();
    // The earlier address goes first even if nothing answers from it at present. It is erased from
    // the others so that it is not tried twice. With A paired before and A to E answering,
    // Answering is 5 and the list becomes A plus three of B to E.
    if (pairing->PairedBefore) {
        std::erase(answering, *pairing->PairedBefore);
        pairing->Endpoints.push_back(*pairing->PairedBefore);
    }
    // A Fisher-Yates shuffle from the back: with three addresses, i = 3 swaps index 2 with one of
    // 0 to 2, then i = 2 swaps index 1 with one of 0 to 1.
    for (std::size_t i = answering.size(); i > 1; --i)
        std::swap(answering[i - 1], answering[crypto::RandomUInt32() % i]);
    // Stable, so the random order just made survives within the untried and the tried group. It
    // must come after the shuffle, which would otherwise mix the groups again.
    std::stable_partition(answering.begin(), answering.end(),
                          [&](const auto& endpoint) { return !triedBefore.count(endpoint); });
    pairing->Endpoints.insert(pairing->Endpoints.end(), answering.begin(), answering.end());
    if (pairing->Endpoints.size() > kMaxPairingAddresses)
        pairing->Endpoints.resize(kMaxPairingAddresses);
    // Pairing has no lock of its own. The caller's thread only fills it in; from here on it is
    // used by handlers that io_ runs.
    asio::post(io_, [this, pairing] {
        std::shared_ptr<Link> link;
        {
            std::lock_guard lock(linksMutex_);
            if (auto it = links_.find(pairing->Info.ManagerIdentifier); it != links_.end())
                link = it->second;
        }
        if (link)
            SendPair(pairing->Info, link);  // linked already: nothing to prove
        else
            TryPairingAddress(pairing);
    });
}

// Starts one attempt at the next address. When none can be started it reports a null link to
// OnPairingLink, so that the end of a pairing is decided in one place and links still being tried
// are waited for.
void ManagerCore::TryPairingAddress(const std::shared_ptr<Pairing>& pairing)
{
    auto code = Code();
    if (!enabled_ || !code || pairing->Next >= pairing->Endpoints.size() || pairing->OutOfBudget) {
        OnPairingLink(pairing, nullptr, true);
        return;
    }
    // Next moves on before the link starts, because OnPairingLink looks for a closed link's
    // address among the entries below Next.
    const auto endpoint = pairing->Endpoints[pairing->Next++];
    if (settings_.LoopbackOnly && !endpoint.address().is_loopback()) {
        OnPairingLink(pairing, nullptr, true);
        return;
    }
    auto link = std::make_shared<Link>(io_, SocketTransport(asio::ip::tcp::socket(io_)), Link::Role::Client,
                                       std::move(code), identifier_, limits_, this);
    allLinks_.insert(link);
    pairing->Trying.push_back(link);
    std::weak_ptr<Link> weak = link;
    // Registered before StartClient, so that no result can arrive without a callback to take it.
    // The callback owns the pairing and keeps it alive, while the link is captured weakly.
    pairingLinks_[link] = [this, pairing, weak](bool closed) { OnPairingLink(pairing, weak.lock(), closed); };
    // An address holds the pairing up for the authentication deadline at
    // most, and the next one starts after a moment without an answer.
    link->StartClient(endpoint, limits_.AuthDeadline);
    if (pairing->Next < pairing->Endpoints.size()) {
        // Replacing the timer destroys the one before, which cancels its wait, so one hedge at
        // most is pending. Four silent addresses are thus started at about 0, 500, 1000 and 1500
        // ms.
        pairing->Hedge = std::make_unique<asio::steady_timer>(io_, kPairingHedge);
        // Weak: the pairing belongs to its links, and owns this timer.
        pairing->Hedge->async_wait([this, weak = std::weak_ptr<Pairing>(pairing)](const asio::error_code& error) {
            auto pairing = weak.lock();
            // A wait that expired just before a cancel can still run without an error, hence the
            // checks of Done and Next as well.
            if (!error && pairing && !pairing->Done && pairing->Next < pairing->Endpoints.size())
                TryPairingAddress(pairing);
        });
    }
}

// Takes each result of an attempt: a link that authenticated (closed is false), a link that
// closed, or null when no attempt could be started. It then ends the pairing, waits for the other
// links, or goes on to the next address.
void ManagerCore::OnPairingLink(const std::shared_ptr<Pairing>& pairing, const std::shared_ptr<Link>& link, bool closed)
{
    if (pairing->Done)
        return;
    if (link && !closed) {
        if (link->PeerId() == pairing->Info.ManagerIdentifier) {
            // Set before the other links are closed, so that whatever their closing reports
            // returns at the top and is not counted as a failure.
            pairing->Done = true;
            if (pairing->Hedge)
                pairing->Hedge->cancel();
            // Links that have authenticated meanwhile stay open; they are working links to some
            // manager. Only attempts still under way are dropped.
            for (const auto& other : pairing->Trying)
                if (other != link && !other->Authenticated())
                    other->Close();
            SendPair(pairing->Info, link);
            return;
        }
        // Another manager proved the code there; it is not the one asked for.
    } else if (link) {
        const asio::ip::tcp::endpoint endpoint(link->PeerAddress(), link->PeerPort());
        // Sorts the close into one of three: refused, proof sent but no verdict, or closed before
        // any proof went out. The last is counted in neither total and leaves the final report at
        // "could not be reached" if nothing else happened.
        if (link->AuthFailed()) {
            ++pairing->Refused;
            pairing->RefusedWherePaired = pairing->RefusedWherePaired || endpoint == pairing->PairedBefore;
        } else if (link->ProofSent()) {
            ++pairing->Unconfirmed;
        }
        // Remembered after a refusal too. A later pairing with this manager then tries addresses
        // that have not yet received a proof first.
        if (link->ProofSent())
            RememberTried(pairing->Info.ManagerIdentifier, endpoint);
        // Stays set once any link has reported it, and stops further attempts, since the budget is
        // this side's and not that of one address.
        pairing->OutOfBudget = pairing->OutOfBudget || link->OutOfProofBudget();
        if (link->Refusal())
            pairing->LockedOut = link->Refusal();
        // Closed before its share (a busy server makes room, say): no proof
        // went out, so that address is tried again, twice at most.
        if (!link->HeardFrom() && !link->OutOfProofBudget() && pairing->Retries < kMaxPairingRetries) {
            // The count is shared by all addresses of the pairing, not kept for each.
            ++pairing->Retries;
            for (std::size_t i = 0; i < pairing->Next; ++i)
                if (pairing->Endpoints[i] == endpoint) {
                    // The retry comes next, ahead of addresses not yet tried. With A, B, C and
                    // Next = 1, a closed A gives A, A, B, C, and A is started again. The break
                    // matters: after the insert the search would go on over a changed list.
                    pairing->Endpoints.insert(pairing->Endpoints.begin() + static_cast<std::ptrdiff_t>(pairing->Next),
                                              endpoint);
                    break;
                }
        }
    }
    // A link that authenticated as some other manager is settled as well: it leaves this list
    // without being closed.
    std::erase_if(pairing->Trying, [](const auto& l) { return l->Closed() || l->Authenticated(); });
    if (!pairing->Trying.empty())
        return;  // another address is still being tried
    // A null link means TryPairingAddress has just found that it could not start anything. Calling
    // it again from here would be a recursion, so that case ends the pairing.
    if (pairing->Next < pairing->Endpoints.size() && !pairing->OutOfBudget && link) {
        // The next address starts now, so the pending hedge must not start one more on top of it.
        if (pairing->Hedge)
            pairing->Hedge->cancel();
        TryPairingAddress(pairing);
        return;
    }
    pairing->Done = true;
    ReportPairingFailure(*pairing);
}

// Turns the counts into one report. The cases overlap, so their order decides: for example, one
// refusal with two addresses answering, neither known from before, is reported as several devices
// answering and not as a wrong code.
void ManagerCore::ReportPairingFailure(const Pairing& pairing)
{
    using TReason = TPairingFailure::TReason;
    const TTetheringManagerInfo& info = pairing.Info;
    const std::string manager = "Manager " + info.ManagerIdentifier;
    // Each failure is raised twice, as text through OnError and then as a typed reason through
    // OnPairingFailed, whose second value is the time to wait, zero where no wait is known.
    auto fail = [&](const std::string& message, TPairingFailure failure) {
        RaiseManagerEvent(&TTetheringManager::OnError, message);
        RaisePairingFailed(info, failure);
    };
    // A refusal means a wrong code only from a manager known to be the one
    // asked for: where it was paired before, or the only one that answers.
    if (pairing.RefusedWherePaired || (pairing.Refused > 0 && pairing.Answering <= 1)) {
        RaiseManagerEvent(&TTetheringManager::OnAuthErrorFromRemote, info);
        return;
    }
    if (pairing.OutOfBudget) {
        fail("Pairing with manager " + info.ManagerIdentifier + " stopped: " + std::to_string(kMaxUnconfirmedProofs) +
                 " proofs of the pairing code went unconfirmed within a minute, so no more are sent for now (is "
                 "another device answering in the viewer's name?)",
             {TReason::ProofsUnconfirmed, ProofBudgetWait()});
        return;
    }
    if (pairing.Refused + pairing.Unconfirmed > 0 && pairing.Answering > 1) {
        fail(manager + " answers from " + std::to_string(pairing.Answering) +
                 " addresses and none of those tried confirmed the pairing code: more than one device answers in "
                 "its name",
             {TReason::SeveralAnswer, std::chrono::seconds(0)});
        return;
    }
    // Handled apart from the other lock-outs because there is no time to wait for: the peer's user
    // has to act first.
    if (const auto& lockOut = pairing.LockedOut;
        lockOut && lockOut->Reason == wire::RefusalReason::FirstPairingsClosed) {
        fail(manager + " takes no first pairing now: its pairing code must be on its screen",
             {TReason::FirstPairingsClosed, std::chrono::seconds(0)});
        return;
    }
    if (const auto& lockOut = pairing.LockedOut) {
        const bool fromHere = lockOut->Reason == wire::RefusalReason::WrongCodesFromAddress;
        fail(manager + " takes no proof of the pairing code from " + (fromHere ? "this address" : "anyone") + " for " +
                 std::to_string(lockOut->Left.count()) + " seconds: too many were wrong within a minute",
             {fromHere ? TReason::WrongCodesFromHere : TReason::WrongCodesInAll, lockOut->Left});
        return;
    }
    if (pairing.Unconfirmed > 0) {
        fail(manager + " was reached and took the proof of the pairing code, but neither confirmed nor refused it",
             {TReason::Unconfirmed, std::chrono::seconds(0)});
        return;
    }
    fail(manager + " could not be reached for pairing", {});
}

void ManagerCore::RememberTried(const std::string& managerIdentifier, const asio::ip::tcp::endpoint& endpoint)
{
    constexpr std::size_t kMostRemembered = 64;  // managers, and addresses of each
    std::lock_guard lock(candidatesMutex_);
    // Makes room by dropping the first entry of the container, which is not necessarily the
    // oldest. Forgetting one costs only the ordering in PairManager, not correctness.
    if (triedBefore_.size() >= kMostRemembered && !triedBefore_.count(managerIdentifier))
        triedBefore_.erase(triedBefore_.begin());
    auto& tried = triedBefore_[managerIdentifier];
    // Once a manager's set is full, further addresses are not recorded and go on counting as
    // untried.
    if (tried.size() < kMostRemembered)
        tried.insert(endpoint);
}

void ManagerCore::RaisePairingFailed(const TTetheringManagerInfo& info, const TPairingFailure& failure)
{
    RaiseManagerEvent(&TTetheringManager::OnPairingFailed, info, failure);
}

// Sends our description and visible profiles over an authenticated link and, on an Ok reply,
// records the pairing. PairManager comes here directly when a link exists, OnPairingLink after the
// code was proved.
void ManagerCore::SendPair(const TTetheringManagerInfo& info, const std::shared_ptr<Link>& link)
{
    auto message = wire::ArgWriter(MsgType::Pair).Manager(Describe()).ProfileList(VisibleProfiles()).Done();
    // The handler may run after the link is gone, so it holds the link weakly and treats a lost
    // one as a failed pairing.
    std::weak_ptr<Link> weak = link;
    link->Request(message, RequestLimit(), [this, info, weak](RequestResult& result) {
        auto link = weak.lock();
        if (result.Outcome != RequestOutcome::Reply || result.Status != Status::Ok || !link) {
            RaiseManagerEvent(&TTetheringManager::OnError,
                              "Pairing with manager " + info.ManagerIdentifier + " failed");
            RaisePairingFailed(info, {});
            return;
        }
        // A reply that cannot be decoded closes the link before anything is recorded in
        // PairedManagers.
        try {
            const auto remote = result.Reply->Manager(1);
            LearnProfiles(link->PeerId(), link->PeerAddress(), remote.SessionPort, result.Reply->ProfileList(2));
        } catch (const wire::WireError&) {
            link->Close();
            return;
        }
        TTetheringManagerInfo paired = info;
        // UnPairManager ignores an info whose Adapter is null, so the stored entry needs this to
        // be usable there.
        paired.Adapter = &adapter_;
        // Only on a link we dialled is the peer's port one it listens on. On an accepted link it
        // is just the port the peer connected from, so the address in info is kept.
        if (link->GetRole() == Link::Role::Client) {  // the address that proved the code
            paired.ConnectionString = ConnectionString(link->PeerAddress(), link->PeerPort());
            std::lock_guard lock(mutex_);
            pairedAddresses_[paired.ManagerIdentifier] = paired.ConnectionString;
        }
        // Erase and append together keep one entry for each identifier; pairing again replaces the
        // old address instead of adding a second entry.
        PairedManagers.Modify([&](std::vector<TTetheringManagerInfo>& entries) {
            std::erase_if(entries, [&](const TTetheringManagerInfo& e) {
                return e.ManagerIdentifier == paired.ManagerIdentifier;
            });
            entries.push_back(paired);
        });
        // Raised after the lists are up to date, and before the discovery that starts next.
        RaiseManagerEvent(&TTetheringManager::OnPairedToRemote, paired);
        StartProfileDiscovery(paired);
    });
}

std::map<std::string, std::string> ManagerCore::PairedAddresses() const
{
    std::lock_guard lock(mutex_);
    return pairedAddresses_;
}

void ManagerCore::RememberPairedAddress(const std::string& managerIdentifier, const std::string& connectionString)
{
    // PairManager parses this string again to choose its first address, so one that does not parse
    // is dropped here and an address already stored is kept.
    if (!ParseConnection(connectionString))
        return;
    std::lock_guard lock(mutex_);
    pairedAddresses_[managerIdentifier] = connectionString;
}

void ManagerCore::UnPairManager(const TTetheringManagerInfo& info)
{
    if (info.Adapter == nullptr)
        return;
    PairedManagers.Modify([&](std::vector<TTetheringManagerInfo>& entries) {
        std::erase_if(entries,
                      [&](const TTetheringManagerInfo& e) { return e.ManagerIdentifier == info.ManagerIdentifier; });
    });
    // Local state is undone first and does not depend on the peer receiving the notice.
    // pairedAddresses_ is left as it is, so pairing again starts with the same address.
    for (const auto& profile : Profiles())
        profile->DropManager(info.ManagerIdentifier);
    Notify(info.ManagerIdentifier, wire::ArgWriter(MsgType::UnPair).Done());
}

void ManagerCore::DiscoverProfiles(const TTetheringManagerInfo& info)
{
    // Checked here so that the exception reaches the caller; inside the posted work it would be
    // thrown in io_ instead.
    if (!enabled_)
        ThrowDisabled();
    asio::post(io_, [this, info] { StartProfileDiscovery(info); });
}

void ManagerCore::StartProfileDiscovery(const TTetheringManagerInfo& info)
{
    // Every way out of the discovery goes through this, with an empty list on failure, so that a
    // caller waiting for the end gets one. The handler is looked up when the event runs, not when
    // it is posted.
    auto endWith = [this](std::vector<TTetheringProfileInfo> found) {
        PostEvent(synchronizeEvents_, [this, list = MakeList(found)] {
            if (owner_->OnEndProfilesDiscovery)
                owner_->OnEndProfilesDiscovery(owner_, list);
        });
    };
    WithLink(info.ManagerIdentifier, ParseConnection(info.ConnectionString),
             [this, endWith](const std::shared_ptr<Link>& link, bool) {
                 if (!link) {
                     endWith({});
                     return;
                 }
                 std::weak_ptr<Link> weak = link;
                 auto message = wire::ArgWriter(MsgType::Profiles).ProfileList(VisibleProfiles()).Done();
                 link->Request(
                     message, Scaled(kProfileDiscoveryTime, settings_.TimeScale),
                     [this, weak, endWith](RequestResult& result) {
                         auto link = weak.lock();
                         if (result.Outcome != RequestOutcome::Reply || result.Status != Status::Ok || !link) {
                             endWith({});
                             return;
                         }
                         std::vector<wire::ProfileDesc> descs;
                         std::uint16_t port = 0;
                         try {
                             port = static_cast<std::uint16_t>(result.Reply->UInt(1));
                             descs = result.Reply->ProfileList(2);
                         } catch (const wire::WireError&) {
                             link->Close();
                             endWith({});
                             return;
                         }
                         // What is learned is filed under the identity of the link's peer, not
                         // under the identifier in info.
                         const std::string peer = link->PeerId();
                         LearnProfiles(peer, link->PeerAddress(), port, descs);
                         std::vector<TTetheringProfileInfo> found;
                         {
                             // Reads the records back instead of building them from descs, because
                             // LearnProfiles may have kept an earlier address for them. The lock
                             // ends before RemoteProfiles is modified.
                             std::lock_guard lock(mutex_);
                             for (const auto& desc : descs)
                                 if (auto it = learned_.find({peer, desc.Identifier}); it != learned_.end())
                                     found.push_back(it->second);  // not when over the caps
                         }
                         // Merges by manager and profile identifier: known entries are overwritten
                         // in place, new ones appended. Profiles the peer no longer lists stay.
                         RemoteProfiles.Modify([&](std::vector<TTetheringProfileInfo>& entries) {
                             for (const auto& profile : found) {
                                 auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
                                     return e.ManagerIdentifier == profile.ManagerIdentifier &&
                                            e.ProfileIdentifier == profile.ProfileIdentifier;
                                 });
                                 if (it != entries.end())
                                     *it = profile;
                                 else
                                     entries.push_back(profile);
                             }
                         });
                         endWith(std::move(found));
                     });
             });
}

void ManagerCore::OnShutdownNotice(const std::string& managerIdentifier)
{
    bool wasPaired = false;
    PairedManagers.Modify([&](std::vector<TTetheringManagerInfo>& entries) {
        wasPaired = std::erase_if(entries, [&](const auto& e) { return e.ManagerIdentifier == managerIdentifier; }) > 0;
    });
    // Profiles are taken out of the public list only if the manager was paired. The entries in
    // learned_ go in either case.
    if (wasPaired)
        RemoteProfiles.Modify([&](std::vector<TTetheringProfileInfo>& entries) {
            std::erase_if(entries, [&](const auto& e) { return e.ManagerIdentifier == managerIdentifier; });
        });
    RemoteManagers.Modify([&](std::vector<TTetheringManagerInfo>& entries) {
        std::erase_if(entries, [&](const auto& e) { return e.ManagerIdentifier == managerIdentifier; });
    });
    {
        std::lock_guard lock(mutex_);
        // The key is a pair of manager and profile identifier, so entry.first.first is the
        // manager.
        std::erase_if(learned_, [&](const auto& entry) { return entry.first.first == managerIdentifier; });
    }
    OnPeerGone(managerIdentifier);
    // Raised last, so that a handler finds the manager already gone from the lists. Its address in
    // pairedAddresses_ is kept for a later pairing.
    RaiseManagerEvent(&TTetheringManager::OnRemoteManagerShutdown, managerIdentifier);
}

// Adds or refreshes the records of one manager's profiles. A sessionPort of 0 means that the
// sender gave none.
void ManagerCore::LearnProfiles(const std::string& managerIdentifier, const asio::ip::address& address,
                                std::uint16_t sessionPort, const std::vector<wire::ProfileDesc>& profiles)
{
    std::lock_guard lock(mutex_);
    std::size_t ofManager = 0;
    for (const auto& entry : learned_)
        ofManager += entry.first.first == managerIdentifier ? 1 : 0;
    for (const auto& desc : profiles) {
        // The caps apply to new identifiers only, so known profiles are still refreshed when the
        // table is full. That is why the loop continues rather than stops: a known profile may
        // follow a new one that was skipped. An identifier listed twice is counted once, and its
        // last entry wins.
        if (!learned_.count({managerIdentifier, desc.Identifier})) {
            // Bounded per manager and in all: new profiles past a cap are not learned.
            if (ofManager >= kMaxLearnedPerManager || learned_.size() >= kMaxLearned)
                continue;
            ++ofManager;
        }
        TTetheringProfileInfo info;
        info.ManagerIdentifier = managerIdentifier;
        info.ProfileIdentifier = desc.Identifier;
        info.ProfileText = desc.Text;
        info.ProfileGroup = desc.Group;
        info.ProfileType = desc.Type;
        info.ProfileVersion = desc.Version;
        // Creates an empty record for a new profile, so without a session port that profile starts
        // with no connections. The reference must be taken before the move below, as the old
        // connections are read through it.
        TTetheringProfileInfo& known = learned_[{managerIdentifier, desc.Identifier}];
        // A list that comes without the sender's session port (a profile
        // discovery request) keeps the address learned before.
        if (sessionPort != 0)
            info.AllowedConnections.push_back({"TCP", "Network", ConnectionString(address, sessionPort)});
        else
            info.AllowedConnections = known.AllowedConnections;
        known = std::move(info);
    }
}

}  // namespace tether
