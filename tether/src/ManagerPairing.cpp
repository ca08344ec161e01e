// Pairing, un-pairing, profile discovery, and what a peer's shutdown notice
// undoes; the remote profiles learned on the way.

#include "ManagerCore.h"
#include "ManagerSupport.h"
#include "ProfileCore.h"

namespace tether {

namespace {

using wire::MsgType;
using wire::Status;

constexpr std::size_t kMaxLearnedPerManager = wire::kMaxProfiles;
constexpr std::size_t kMaxLearned = 4096;

}  // namespace

// ---- pairing and profile discovery -----------------------------------------------

void ManagerCore::PairManager(const TTetheringManagerInfo& info)
{
    for (const auto& paired : PairedManagers.Snapshot())
        if (paired.ManagerIdentifier == info.ManagerIdentifier)
            return;
    if (!enabled_)
        ThrowDisabled();
    // The given address first, then every other address that the manager
    // answered the last search from: a forged answer cannot hide the real one.
    std::vector<asio::ip::tcp::endpoint> endpoints;
    auto add = [&](const std::string& connection) {
        if (auto endpoint = ParseConnection(connection))
            if (std::find(endpoints.begin(), endpoints.end(), *endpoint) == endpoints.end())
                endpoints.push_back(*endpoint);
    };
    add(info.ConnectionString);
    {
        std::lock_guard lock(candidatesMutex_);
        if (auto it = candidates_.find(info.ManagerIdentifier); it != candidates_.end())
            for (const auto& connection : it->second)
                add(connection);
    }
    asio::post(io_, [this, info, endpoints] { TryNextAddress(info, endpoints, false); });
}

void ManagerCore::TryNextAddress(const TTetheringManagerInfo& info, std::vector<asio::ip::tcp::endpoint> endpoints,
                                 bool authFailed)
{
    if (endpoints.empty()) {
        if (authFailed)
            RaiseManagerEvent(&TTetheringManager::OnAuthErrorFromRemote, info);
        else
            RaiseManagerEvent(&TTetheringManager::OnError,
                              "Manager " + info.ManagerIdentifier + " could not be reached for pairing");
        return;
    }
    const auto endpoint = endpoints.front();
    endpoints.erase(endpoints.begin());
    WithLink(info.ManagerIdentifier, endpoint,
             [this, info, endpoints, authFailed](const std::shared_ptr<Link>& link, bool failed) {
                 if (!link) {
                     TryNextAddress(info, endpoints, authFailed || failed);
                     return;
                 }
                 auto message =
                     wire::ArgWriter(MsgType::Pair).Manager(Describe()).ProfileList(VisibleProfiles()).Done();
                 std::weak_ptr<Link> weak = link;
                 link->Request(message, kRequestLimit, [this, info, weak](RequestResult& result) {
                     auto link = weak.lock();
                     if (result.Outcome != RequestOutcome::Reply || result.Status != Status::Ok || !link) {
                         RaiseManagerEvent(&TTetheringManager::OnError,
                                           "Pairing with manager " + info.ManagerIdentifier + " failed");
                         return;
                     }
                     try {
                         const auto remote = result.Reply->Manager(1);
                         LearnProfiles(link->PeerId(), link->PeerAddress(), remote.SessionPort,
                                       result.Reply->ProfileList(2));
                     } catch (const wire::WireError&) {
                         link->Close();
                         return;
                     }
                     TTetheringManagerInfo paired = info;
                     paired.Adapter = &adapter_;
                     if (link->GetRole() == Link::Role::Client)  // the address that proved the code
                         paired.ConnectionString = ConnectionString(link->PeerAddress(), link->PeerPort());
                     PairedManagers.Modify([&](std::vector<TTetheringManagerInfo>& entries) {
                         std::erase_if(entries, [&](const TTetheringManagerInfo& e) {
                             return e.ManagerIdentifier == paired.ManagerIdentifier;
                         });
                         entries.push_back(paired);
                     });
                     RaiseManagerEvent(&TTetheringManager::OnPairedToRemote, paired);
                     StartProfileDiscovery(paired);
                 });
             });
}

std::map<std::string, std::string> ManagerCore::PairedAddresses() const
{
    std::lock_guard lock(mutex_);
    return pairedAddresses_;
}

void ManagerCore::RememberPairedAddress(const std::string& managerIdentifier, const std::string& connectionString)
{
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
    for (const auto& profile : Profiles())
        profile->DropManager(info.ManagerIdentifier);
    Notify(info.ManagerIdentifier, wire::ArgWriter(MsgType::UnPair).Done());
}

void ManagerCore::DiscoverProfiles(const TTetheringManagerInfo& info)
{
    if (!enabled_)
        ThrowDisabled();
    asio::post(io_, [this, info] { StartProfileDiscovery(info); });
}

void ManagerCore::StartProfileDiscovery(const TTetheringManagerInfo& info)
{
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
                         const std::string peer = link->PeerId();
                         LearnProfiles(peer, link->PeerAddress(), port, descs);
                         std::vector<TTetheringProfileInfo> found;
                         {
                             std::lock_guard lock(mutex_);
                             for (const auto& desc : descs)
                                 if (auto it = learned_.find({peer, desc.Identifier}); it != learned_.end())
                                     found.push_back(it->second);  // not when over the caps
                         }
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
    if (wasPaired)
        RemoteProfiles.Modify([&](std::vector<TTetheringProfileInfo>& entries) {
            std::erase_if(entries, [&](const auto& e) { return e.ManagerIdentifier == managerIdentifier; });
        });
    RemoteManagers.Modify([&](std::vector<TTetheringManagerInfo>& entries) {
        std::erase_if(entries, [&](const auto& e) { return e.ManagerIdentifier == managerIdentifier; });
    });
    {
        std::lock_guard lock(mutex_);
        std::erase_if(learned_, [&](const auto& entry) { return entry.first.first == managerIdentifier; });
    }
    OnPeerGone(managerIdentifier);
    RaiseManagerEvent(&TTetheringManager::OnRemoteManagerShutdown, managerIdentifier);
}

void ManagerCore::LearnProfiles(const std::string& managerIdentifier, const asio::ip::address& address,
                                std::uint16_t sessionPort, const std::vector<wire::ProfileDesc>& profiles)
{
    std::lock_guard lock(mutex_);
    std::size_t ofManager = 0;
    for (const auto& entry : learned_)
        ofManager += entry.first.first == managerIdentifier ? 1 : 0;
    for (const auto& desc : profiles) {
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
