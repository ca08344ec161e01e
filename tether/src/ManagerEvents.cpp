// Events on their way to the program: the manager's event queue, the bound
// on what the events of each link hold while they wait, and resource updates
// with their conflation.

#include <string>
#include "Log.h"

#include "ManagerCore.h"
#include "ManagerSupport.h"
#include "ProfileCore.h"

namespace tether {

namespace {

// What waiting events may hold, by link and in all. A link's bound holds two
// of the largest frames; the bound in all is that of unfinished frames.
constexpr std::size_t kMaxWaitingEventsPerLink = 1024;
constexpr std::size_t kMaxWaitingBytesPerLink = 2 * wire::kMaxSessionFrame;
constexpr std::size_t kMaxWaitingBytes = 32u << 20;
constexpr std::size_t kEventBytes = 256;  // an event's own share: its closure, texts and queue entries

void RaiseResourceUpdate(ProfileCore& core, const std::string& from, const wire::ResourceDesc& resource,
                         bool onlyIfChanged)
{
    TRemoteResource* item = core.Item(from, resource.Name, resource.ResType);
    core.WithOwner([&](TTetheringAppProfile& owner) {
        if (onlyIfChanged && item->ResType == resource.ResType && item->Value == resource.Value)
            return;
        item->ResType = resource.ResType;
        if (resource.ResType == TRemoteResourceType::Data)
            item->Value = resource.Value;
        if (owner.OnResourceUpdated)
            owner.OnResourceUpdated(&owner, item);
    });
}

}  // namespace

// Counted on the I/O thread as an event is posted, counted off on the
// thread that raises it.
struct ManagerCore::EventBacklog {
    explicit EventBacklog(std::shared_ptr<std::atomic<std::size_t>> inAll) : InAll(std::move(inAll)) {}
    void Add(std::size_t bytes)
    {
        ++Events;
        Bytes += bytes;
        *InAll += bytes;
    }
    void Remove(std::size_t bytes)
    {
        --Events;
        Bytes -= bytes;
        *InAll -= bytes;
    }
    std::atomic<std::size_t> Events{0};
    std::atomic<std::size_t> Bytes{0};
    const std::shared_ptr<std::atomic<std::size_t>> InAll;
};

void ManagerCore::PostEvent(bool synchronize, std::function<void()> event)
{
    events_.Post(synchronize, std::move(event));
}

bool ManagerCore::PostLinkEvent(const std::shared_ptr<Link>& link, bool synchronize, std::size_t bytes,
                                std::function<void()> event)
{
    bytes += kEventBytes;
    auto& slot = eventBacklogs_[link.get()];
    if (!slot)
        slot = std::make_shared<EventBacklog>(waitingEventBytes_);
    const std::shared_ptr<EventBacklog> backlog = slot;
    if (backlog->Events >= kMaxWaitingEventsPerLink || backlog->Bytes + bytes > kMaxWaitingBytesPerLink) {
        DebugLog("link: %s events of %s bytes wait to be raised; the peer sends faster, closing",
                 std::to_string(backlog->Events.load()).c_str(), std::to_string(backlog->Bytes.load()).c_str());
        link->Close();
        return false;
    }
    // Over the bound in all, the link that holds the most goes first.
    while (*waitingEventBytes_ + bytes > kMaxWaitingBytes) {
        std::shared_ptr<Link> most;
        std::size_t mostBytes = 0;
        for (const auto& other : allLinks_)
            if (auto it = eventBacklogs_.find(other.get());
                it != eventBacklogs_.end() && it->second->Bytes > mostBytes) {
                most = other;
                mostBytes = it->second->Bytes;
            }
        if (!most)
            break;
        DebugLog("link: events of all links hold %s bytes; closing the link that holds %s",
                 std::to_string(waitingEventBytes_->load()).c_str(), std::to_string(mostBytes).c_str());
        most->Close();
        if (most == link)
            return false;
    }
    backlog->Add(bytes);
    PostEvent(synchronize, [backlog, bytes, event = std::move(event)] {
        backlog->Remove(bytes);
        event();
    });
    return true;
}

void ManagerCore::PostResourceUpdate(const std::shared_ptr<ProfileCore>& profile, const std::string& from,
                                     wire::ResourceDesc resource, bool onlyIfChanged, const std::shared_ptr<Link>& link)
{
    std::weak_ptr<ProfileCore> weak = profile;
    const std::size_t bytes = ValueBytes(resource.Value);
    const std::string name = resource.Name;
    const bool conflate = profile->ConflateUpdates();
    std::function<void()> raise;
    if (conflate) {
        if (profile->KeepWaitingUpdate(from, resource, onlyIfChanged))
            return;  // the update waiting for this resource carries the value now
        raise = [weak, from, name] {
            auto core = weak.lock();
            if (!core)
                return;
            if (auto waiting = core->TakeWaitingUpdate(from, name))
                RaiseResourceUpdate(*core, from, waiting->Resource, waiting->OnlyIfChanged);
        };
    } else {
        raise = [weak, from, onlyIfChanged, resource = std::move(resource)] {
            if (auto core = weak.lock())
                RaiseResourceUpdate(*core, from, resource, onlyIfChanged);
        };
    }
    if (!link)
        PostEvent(profile->SynchronizeEvents(), std::move(raise));
    else if (!PostLinkEvent(link, profile->SynchronizeEvents(), bytes, std::move(raise)) && conflate)
        profile->TakeWaitingUpdate(from, name);  // the link was cut: nothing waits for this resource
}

}  // namespace tether
