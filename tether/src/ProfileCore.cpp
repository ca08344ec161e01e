/*
 * Keeps what one profile publishes, who is connected or subscribed to it, and what it holds of
 * remote profiles. Lookups hand out copies made under mutex_, so callers work on them without the
 * lock. A new value goes out through PublishChange, which copies the value and its subscribers
 * under mutex_ and sends after releasing it. noticeMutex_ keeps notices in order and is taken
 * before mutex_, while handlerMutex_ lets one owner handler run at a time. mutex_ is not
 * recursive, so code that holds it must not call a method that locks it.
 */
#include "ProfileCore.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "Crypto.h"
#include "ManagerCore.h"
#include "Synchronize.h"

namespace tether {

std::string LowerCase(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which plain char can yield for bytes above 127. The conversion goes byte by byte,
    // so multi-byte characters are not folded as a whole.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Owned by the profile's resources_, so profile_ stays valid for as long as the object exists. The
// name and kind never change and are read without a lock; the value and subscribers need the
// profile's mutex.
class ProfileCore::LocalResource : public TLocalResource {
public:
    LocalResource(ProfileCore& profile, std::string name, TRemoteResourceType kind, TResourceValue value)
        : profile_(profile), name_(std::move(name)), kind_(kind), value_(std::move(value))
    {
    }
    const std::string& Name() const override { return name_; }
    TRemoteResourceType ResType() const override { return kind_; }
    TResourceValue Value() const override
    {
        std::lock_guard lock(profile_.mutex_);
        return value_;
    }
    void SetValue(const TResourceValue& value) override
    {
        {
            // The inner block releases the mutex before PublishChange locks it again; calling that
            // with the lock held would deadlock.
            std::lock_guard lock(profile_.mutex_);
            value_ = value;
        }
        // Passes the name, not the value: PublishChange reads the value afresh. If two threads
        // store 1 and then 2 before either publishes, both notices carry 2.
        profile_.PublishChange(name_);
    }
    std::size_t SubscriberCount() const override
    {
        std::lock_guard lock(profile_.mutex_);
        return subscribers_.size();
    }

    ProfileCore& profile_;
    const std::string name_;
    const TRemoteResourceType kind_;
    TResourceValue value_;               // guarded by the profile's mutex
    std::set<PeerProfile> subscribers_;  // likewise
};

// The identifier is drawn anew for each object, so a profile that is created again is a different
// one to its peers.
ProfileCore::ProfileCore(TTetheringAppProfile* owner) : Identifier(crypto::RandomIdentifier()), owner_(owner) {}

// Defined here because destroying resources_ needs the complete LocalResource, which the header
// only declares.
ProfileCore::~ProfileCore() = default;

void ProfileCore::DetachOwner()
{
    // A handler of the owner may be running on the delivery thread; wait for
    // it, keeping the hand-over going when on the main thread.
    const bool onMain = TThread::IsMainThread();
    // The mutex is recursive, so a handler that detaches its own owner gets it at once instead of
    // waiting for itself. On the main thread a plain lock() could wait forever for a handler that
    // is itself waiting for that thread.
    while (!handlerMutex_.try_lock()) {
        if (onMain)
            TThread::CheckSynchronize(std::chrono::milliseconds(1));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    owner_ = nullptr;
    handlerMutex_.unlock();
}

ManagerCore* ProfileCore::Manager() const
{
    std::lock_guard lock(mutex_);
    return manager_;
}

void ProfileCore::SetManager(ManagerCore* manager)
{
    std::lock_guard lock(mutex_);
    manager_ = manager;
}

// Turns a missing manager into an exception, so callers need no null check.
ManagerCore& ProfileCore::RequireManager() const
{
    ManagerCore* manager = Manager();
    if (!manager)
        throw ETetheringException("Profile " + Identifier + " has no manager");
    return *manager;
}

#define PROFILE_PROPERTY(Type, Get, Set, field) \
    Type ProfileCore::Get() const               \
    {                                           \
        std::lock_guard lock(mutex_);           \
        return field;                           \
    }                                           \
    void ProfileCore::Set(Type value)           \
    {                                           \
        std::lock_guard lock(mutex_);           \
        field = value;                          \
    }
// The setters only store the flag. Clearing AcceptConnections, for example, refuses later Connect
// requests but ends no connection that already exists.
PROFILE_PROPERTY(bool, Visible, SetVisible, visible_)
PROFILE_PROPERTY(bool, Enabled, SetEnabled, enabled_)
PROFILE_PROPERTY(bool, SynchronizeEvents, SetSynchronizeEvents, synchronizeEvents_)
PROFILE_PROPERTY(bool, AcceptConnections, SetAcceptConnections, acceptConnections_)
PROFILE_PROPERTY(bool, NotifyOnSubscribe, SetNotifyOnSubscribe, notifyOnSubscribe_)
PROFILE_PROPERTY(bool, ConflateUpdates, SetConflateUpdates, conflateUpdates_)
#undef PROFILE_PROPERTY

std::string ProfileCore::Text() const
{
    std::lock_guard lock(mutex_);
    return text_;
}

void ProfileCore::SetText(const std::string& value)
{
    std::lock_guard lock(mutex_);
    // The limit counts bytes. A shorter text is kept whole, since substr stops at the end of the
    // string.
    text_ = value.substr(0, wire::kMaxText);
}

std::string ProfileCore::Group() const
{
    std::lock_guard lock(mutex_);
    return group_;
}

void ProfileCore::SetGroup(const std::string& value)
{
    std::lock_guard lock(mutex_);
    group_ = value.substr(0, wire::kMaxText);
}

wire::ProfileDesc ProfileCore::Describe() const
{
    std::lock_guard lock(mutex_);
    return {Identifier, text_, group_, "Application", static_cast<std::int32_t>(wire::kVersion)};
}

void ProfileCore::AddAction(const std::string& name, std::function<void()> handler)
{
    std::lock_guard lock(mutex_);
    // Duplicate names are not rejected: FindAction returns the first one added, and RemoveAction
    // removes them all.
    actions_.emplace_back(name.substr(0, wire::kMaxText), std::move(handler));
}

void ProfileCore::RemoveAction(const std::string& name)
{
    const std::string key = LowerCase(name);
    std::lock_guard lock(mutex_);
    std::erase_if(actions_, [&](const auto& action) { return LowerCase(action.first) == key; });
}

// An empty result means that no such action exists. An action published without a handler yields a
// function that does nothing, so a remote request for it succeeds instead of getting NotFound.
std::function<void()> ProfileCore::FindAction(const std::string& name) const
{
    const std::string key = LowerCase(name);
    std::lock_guard lock(mutex_);
    for (const auto& [actionName, handler] : actions_)
        if (LowerCase(actionName) == key)
            return handler ? handler : [] {};
    return {};
}

TLocalResource& ProfileCore::AddResource(const std::string& name, TRemoteResourceType kind,
                                         const TResourceValue& initial)
{
    std::lock_guard lock(mutex_);
    // Each resource is allocated on its own, so growth of the vector moves only pointers and the
    // returned reference stays valid until the resource is removed.
    resources_.push_back(std::make_unique<LocalResource>(*this, name.substr(0, wire::kMaxText), kind, initial));
    return *resources_.back();
}

void ProfileCore::RemoveResource(const std::string& name)
{
    const std::string key = LowerCase(name);
    std::lock_guard lock(mutex_);
    // Destroys the resource together with its subscriber set; a reference from AddResource must
    // not be used afterwards. Subscribers are not told.
    std::erase_if(resources_, [&](const auto& r) { return LowerCase(r->name_) == key; });
}

std::optional<wire::ResourceDesc> ProfileCore::FindResource(const std::string& name) const
{
    const std::string key = LowerCase(name);
    std::lock_guard lock(mutex_);
    for (const auto& r : resources_)
        if (LowerCase(r->name_) == key)
            return wire::ResourceDesc{r->name_, r->kind_, r->value_};
    return std::nullopt;
}

// Expects the exact published name, as FindResource returns it. False means that the resource was
// removed in between. Subscribing twice leaves one entry in the set, so a change still sends one
// notice.
bool ProfileCore::AddSubscriber(const std::string& resourceName, const PeerProfile& subscriber)
{
    std::lock_guard lock(mutex_);
    for (const auto& r : resources_)
        if (r->name_ == resourceName) {
            r->subscribers_.insert(subscriber);
            return true;
        }
    return false;
}

void ProfileCore::PublishChange(const std::string& name)
{
    // Without this lock, one thread could read 1, another read 2 and send it, and the first then
    // send 1, leaving subscribers with the older value.
    std::lock_guard order(noticeMutex_);
    ManagerCore* manager;
    std::optional<wire::ResourceDesc> desc;
    std::set<PeerProfile> subscribers;
    {
        std::lock_guard lock(mutex_);
        manager = manager_;
        for (const auto& r : resources_)
            if (r->name_ == name) {
                desc = wire::ResourceDesc{r->name_, r->kind_, r->value_};
                subscribers = r->subscribers_;
            }
    }
    // A profile without a manager keeps its new value and tells nobody.
    if (!manager || !desc)
        return;
    // Only noticeMutex_ is held while sending, so lookups and setters on other threads are not
    // held up by it.
    for (const auto& [managerId, profileId] : subscribers)
        manager->Notify(managerId,
                        wire::ArgWriter(wire::MsgType::Notice).Str(Identifier).Str(profileId).Resource(*desc).Done());
}

// Looks for the subscriber again under the lock, so one that disconnected after subscribing gets
// nothing. Sharing noticeMutex_ with PublishChange keeps this notice in order with those of a
// change made at the same time.
void ProfileCore::NotifyCurrentValue(const std::string& name, const PeerProfile& subscriber)
{
    std::lock_guard order(noticeMutex_);
    ManagerCore* manager;
    std::optional<wire::ResourceDesc> desc;
    {
        std::lock_guard lock(mutex_);
        manager = manager_;
        for (const auto& r : resources_)
            if (r->name_ == name && r->subscribers_.count(subscriber))
                desc = wire::ResourceDesc{r->name_, r->kind_, r->value_};
    }
    if (manager && desc)
        manager->Notify(
            subscriber.first,
            wire::ArgWriter(wire::MsgType::Notice).Str(Identifier).Str(subscriber.second).Resource(*desc).Done());
}

// The receiving side reads these by position: our identifier as 0, the addressed profile as 1 and
// the name as 2. A change of order has to be made in HandleProfileRequest too.
wire::Outgoing ProfileCore::RequestTo(wire::MsgType type, const std::string& to,
                                      const std::optional<std::string>& name) const
{
    wire::ArgWriter request(type);
    request.Str(Identifier).Str(to);
    if (name)
        request.Str(name->substr(0, wire::kMaxText));
    return request.Done();
}

void ProfileCore::AcceptConnection(const PeerProfile& peer)
{
    std::lock_guard lock(mutex_);
    connectedFrom_.insert(peer);
}

// Also takes the peer out of every resource's subscribers, so changes are no longer sent to it.
void ProfileCore::DropConnection(const PeerProfile& peer)
{
    std::lock_guard lock(mutex_);
    connectedFrom_.erase(peer);
    for (auto& r : resources_)
        r->subscribers_.erase(peer);
}

bool ProfileCore::IsConnectedFrom(const PeerProfile& peer) const
{
    std::lock_guard lock(mutex_);
    return connectedFrom_.count(peer) > 0;
}

bool ProfileCore::IsConnectedTo(const PeerProfile& peer) const
{
    std::lock_guard lock(mutex_);
    return connectedTo_.count(peer) > 0;
}

void ProfileCore::SetConnectedTo(const PeerProfile& peer, bool connected)
{
    std::lock_guard lock(mutex_);
    if (connected)
        connectedTo_.insert(peer);
    else
        connectedTo_.erase(peer);
}

// The lower-case key lets a notice match whatever spelling the publisher uses: after subscribing
// to "volume", a notice for "Volume" passes IsSubscribed.
void ProfileCore::AddSubscription(const PeerProfile& publisher, const std::string& name)
{
    std::lock_guard lock(mutex_);
    subscribedTo_.insert({publisher, LowerCase(name)});
}

void ProfileCore::RemoveSubscription(const PeerProfile& publisher, const std::string& name)
{
    std::lock_guard lock(mutex_);
    subscribedTo_.erase({publisher, LowerCase(name)});
}

bool ProfileCore::IsSubscribed(const PeerProfile& publisher, const std::string& name) const
{
    std::lock_guard lock(mutex_);
    return subscribedTo_.count({publisher, LowerCase(name)}) > 0;
}

void ProfileCore::DropManager(const std::string& managerIdentifier)
{
    // Must come before the lock below, since DropPeersOf takes the same mutex itself.
    DropPeersOf(managerIdentifier);
    std::lock_guard lock(mutex_);
    std::erase_if(connectedTo_, [&](const PeerProfile& p) { return p.first == managerIdentifier; });
    std::erase_if(subscribedTo_, [&](const auto& s) { return s.first.first == managerIdentifier; });
}

void ProfileCore::DropPeersOf(const std::string& managerIdentifier)
{
    std::lock_guard lock(mutex_);
    std::erase_if(connectedFrom_, [&](const PeerProfile& p) { return p.first == managerIdentifier; });
    for (auto& r : resources_)
        std::erase_if(r->subscribers_, [&](const PeerProfile& p) { return p.first == managerIdentifier; });
}

// Subscription names come back in lower case. They still work in a new request, because the
// publisher's FindResource ignores case.
ProfileCore::Held ProfileCore::HeldOf(const std::string& managerIdentifier) const
{
    std::lock_guard lock(mutex_);
    Held held;
    for (const auto& peer : connectedTo_)
        if (peer.first == managerIdentifier)
            held.Connections.push_back(peer);
    for (const auto& subscription : subscribedTo_)
        if (subscription.first.first == managerIdentifier)
            held.Subscriptions.push_back(subscription);
    return held;
}

// If the values 1, 2 and 3 arrive before the event runs, the first call returns false and its
// caller posts the event; the other two return true and only replace the value. The one event then
// raises 3.
bool ProfileCore::KeepWaitingUpdate(const std::string& from, const wire::ResourceDesc& resource, bool onlyIfChanged)
{
    std::lock_guard lock(mutex_);
    // try_emplace leaves an existing entry alone, so `first` tells whether this update opened the
    // entry.
    auto [waiting, first] =
        waitingUpdates_.try_emplace({from, LowerCase(resource.Name)}, WaitingUpdate{resource, onlyIfChanged});
    if (!first) {
        waiting->second.Resource = resource;
        // Raised unless every update it stands for may be skipped.
        waiting->second.OnlyIfChanged = waiting->second.OnlyIfChanged && onlyIfChanged;
    }
    return !first;
}

std::optional<ProfileCore::WaitingUpdate> ProfileCore::TakeWaitingUpdate(const std::string& from,
                                                                         const std::string& name)
{
    std::lock_guard lock(mutex_);
    auto waiting = waitingUpdates_.find({from, LowerCase(name)});
    if (waiting == waitingUpdates_.end())
        return std::nullopt;
    WaitingUpdate update = std::move(waiting->second);
    // Erased under the same lock that read it, so an update that arrives from now on opens a new
    // entry and gets an event of its own.
    waitingUpdates_.erase(waiting);
    return update;
}

// Created on first use and never erased by this class, so the pointer stays valid as long as the
// core does. `kind` and the spelling of `name` count only at creation; later calls return the
// existing item unchanged.
TRemoteResource* ProfileCore::Item(const std::string& profileIdentifier, const std::string& name,
                                   TRemoteResourceType kind)
{
    std::lock_guard lock(mutex_);
    auto& item = items_[{profileIdentifier, LowerCase(name)}];
    if (!item) {
        item = std::make_unique<TRemoteResource>();
        item->Name = name;
        item->ResType = kind;
        item->ProfileIdentifier = profileIdentifier;
    }
    return item.get();
}

}  // namespace tether
