#pragma once

// The state of one application profile: its published actions and resources,
// the remote profiles connected to it and those it is connected to, its
// subscriptions and the framework's items for remote resources. Guarded by
// its own mutex; the manager's I/O thread and the caller's thread both use it.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ActionRounds.h"
#include "Wire.h"
#include "tether/TetheringAppProfile.h"

namespace tether {

class ManagerCore;

using PeerProfile = std::pair<std::string, std::string>;  // manager identifier, profile identifier

std::string LowerCase(std::string text);

class ProfileCore : public std::enable_shared_from_this<ProfileCore> {
public:
    explicit ProfileCore(TTetheringAppProfile* owner);
    ~ProfileCore();

    TTetheringAppProfile* Owner() const { return owner_; }
    // Ends the owner's part: waits for a handler of it that runs, then no
    // handler of it runs again.
    void DetachOwner();

    ManagerCore* Manager() const;
    void SetManager(ManagerCore* manager);
    ManagerCore& RequireManager() const;

    const std::string Identifier;

    // Settings, read by the I/O thread.
    std::string Text() const;
    std::string Group() const;
    bool Visible() const;
    bool Enabled() const;
    bool SynchronizeEvents() const;
    bool AcceptConnections() const;
    bool NotifyOnSubscribe() const;
    bool ConflateUpdates() const;
    void SetText(const std::string& value);
    void SetGroup(const std::string& value);
    void SetVisible(bool value);
    void SetEnabled(bool value);
    void SetSynchronizeEvents(bool value);
    void SetAcceptConnections(bool value);
    void SetNotifyOnSubscribe(bool value);
    void SetConflateUpdates(bool value);
    wire::ProfileDesc Describe() const;
    // For the owner's thread, the only writer.
    const std::string& TextRef() const { return text_; }
    const std::string& GroupRef() const { return group_; }

    // Published actions and resources.
    void AddAction(const std::string& name, std::function<void()> handler);
    void RemoveAction(const std::string& name);
    std::function<void()> FindAction(const std::string& name) const;  // empty when none
    // Actions that remote profiles asked for, waiting their turn by link.
    ActionRounds& WaitingActions() { return waitingActions_; }
    TLocalResource& AddResource(const std::string& name, TRemoteResourceType kind, const TResourceValue& initial);
    void RemoveResource(const std::string& name);
    std::optional<wire::ResourceDesc> FindResource(const std::string& name) const;
    bool AddSubscriber(const std::string& resourceName, const PeerProfile& subscriber);
    void PublishChange(const std::string& name);  // notifies every subscriber of that resource
    // Notifies one subscriber of the resource's current value.
    void NotifyCurrentValue(const std::string& name, const PeerProfile& subscriber);

    // A request from this profile to the remote profile `to`, about the
    // action or resource `name` when given (cut to the wire's text limit).
    wire::Outgoing RequestTo(wire::MsgType type, const std::string& to,
                             const std::optional<std::string>& name = std::nullopt) const;

    // Remote profiles connected to this one (server side).
    void AcceptConnection(const PeerProfile& peer);
    void DropConnection(const PeerProfile& peer);
    bool IsConnectedFrom(const PeerProfile& peer) const;
    // Remote profiles this one is connected to (client side).
    bool IsConnectedTo(const PeerProfile& peer) const;
    void SetConnectedTo(const PeerProfile& peer, bool connected);
    void AddSubscription(const PeerProfile& publisher, const std::string& name);
    void RemoveSubscription(const PeerProfile& publisher, const std::string& name);
    bool IsSubscribed(const PeerProfile& publisher, const std::string& name) const;
    // Forgets every connection and subscription, both ways, with that manager.
    void DropManager(const std::string& managerIdentifier);
    // Forgets what that manager's profiles hold of this one (server side).
    void DropPeersOf(const std::string& managerIdentifier);
    // What this profile holds of that manager's profiles (client side), to
    // be asked for again on a new link.
    struct Held {
        std::vector<PeerProfile> Connections;
        std::vector<std::pair<PeerProfile, std::string>> Subscriptions;  // lower-case names
    };
    Held HeldOf(const std::string& managerIdentifier) const;

    // Conflated updates (ConflateUpdates): the one update of each remote
    // resource that waits to be raised. Keeps `resource` as the waiting update
    // of its resource and returns true when one already waited (it now
    // carries this value, so nothing more is to be posted); false when this
    // is the first, which the caller posts.
    bool KeepWaitingUpdate(const std::string& from, const wire::ResourceDesc& resource, bool onlyIfChanged);
    struct WaitingUpdate {
        wire::ResourceDesc Resource;
        bool OnlyIfChanged;
    };
    // Takes the waiting update of that resource when its event is raised.
    std::optional<WaitingUpdate> TakeWaitingUpdate(const std::string& from, const std::string& name);

    // The framework's item for a resource of a remote profile; one per name.
    TRemoteResource* Item(const std::string& profileIdentifier, const std::string& name, TRemoteResourceType kind);

    // Runs `raise` with the owner when it still exists; at most one at a time.
    template <typename F>
    void WithOwner(F&& raise)
    {
        std::lock_guard lock(handlerMutex_);
        if (owner_)
            raise(*owner_);
    }

private:
    class LocalResource;

    TTetheringAppProfile* owner_;
    std::recursive_mutex handlerMutex_;
    mutable std::mutex mutex_;
    // Held from reading a value to sending its notices, so that notices leave
    // in the order their values were read and the last one sent is current.
    std::mutex noticeMutex_;
    ManagerCore* manager_ = nullptr;
    std::string text_;
    std::string group_;
    bool visible_ = true;
    bool enabled_ = true;
    bool synchronizeEvents_ = true;
    bool acceptConnections_ = true;
    bool notifyOnSubscribe_ = false;
    bool conflateUpdates_ = false;
    std::vector<std::pair<std::string, std::function<void()>>> actions_;
    ActionRounds waitingActions_;
    std::vector<std::unique_ptr<LocalResource>> resources_;
    std::set<PeerProfile> connectedFrom_;
    std::set<PeerProfile> connectedTo_;
    std::set<std::pair<PeerProfile, std::string>> subscribedTo_;  // publisher, lower-case name
    std::map<std::pair<std::string, std::string>, std::unique_ptr<TRemoteResource>> items_;
    // Publisher profile and lower-case name: the waiting conflated update.
    std::map<std::pair<std::string, std::string>, WaitingUpdate> waitingUpdates_;
};

}  // namespace tether
