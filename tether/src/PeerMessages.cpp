// Messages from peers: manager messages (pairing, un-pairing, shutdown,
// profile lists) and the requests and notices addressed to our profiles.

#include "ManagerCore.h"
#include "ManagerSupport.h"
#include "ProfileCore.h"
#include "Synchronize.h"

namespace tether {

namespace {

using wire::MsgType;
using wire::Status;

}  // namespace

// ---- messages from peers ----------------------------------------------------------

void ManagerCore::OnLinkMessage(const std::shared_ptr<Link>& link, wire::Incoming& message)
{
    // The sender is taken from the link, not from the message body, so the entries changed below
    // are those of the manager at the other end of this link.
    const std::string peer = link->PeerId();
    switch (message.Type) {
        case MsgType::Pair: {
            const auto remote = message.Manager(0);
            const auto profiles = message.ProfileList(1);
            LearnProfiles(peer, link->PeerAddress(), remote.SessionPort, profiles);
            link->Reply(message.Id, Status::Ok,
                        std::move(wire::ArgWriter(MsgType::Reply).Manager(Describe()).ProfileList(VisibleProfiles())));
            TTetheringManagerInfo info = InfoOf(remote, link->PeerAddress());
            // The identifier from the message is overwritten with the link's, so the stored entry
            // is the one that the erase below and a later UnPair look for.
            info.ManagerIdentifier = peer;
            // Erasing and appending in one Modify call leaves one entry for the peer: pairing
            // again replaces the old details and moves the entry to the end.
            PairedManagers.Modify([&](std::vector<TTetheringManagerInfo>& entries) {
                std::erase_if(entries, [&](const auto& e) { return e.ManagerIdentifier == peer; });
                entries.push_back(info);
            });
            // When the event is not taken, the handler stops here and starts no discovery; the
            // reply and the changed list of paired managers stand all the same.
            if (!PostLinkEvent(link, synchronizeEvents_, 0, [this, info] {
                    if (owner_->OnPairedFromLocal)
                        owner_->OnPairedFromLocal(owner_, info);
                }))
                return;
            StartProfileDiscovery(info);
            return;
        }
        case MsgType::UnPair:
            // A peer that is not in the list leaves it unchanged, but OnPeerGone is still called.
            // The sender gets no reply.
            PairedManagers.Modify([&](std::vector<TTetheringManagerInfo>& entries) {
                std::erase_if(entries, [&](const auto& e) { return e.ManagerIdentifier == peer; });
            });
            OnPeerGone(peer);
            return;
        case MsgType::Shutdown:
            OnShutdownNotice(peer);
            return;
        case MsgType::Profiles: {
            // The message carries a profile list and no port, hence the 0. Our own port goes back
            // in the reply, ahead of our visible profiles.
            LearnProfiles(peer, link->PeerAddress(), 0, message.ProfileList(0));
            link->Reply(message.Id, Status::Ok,
                        std::move(wire::ArgWriter(MsgType::Reply).UInt(sessionPort_).ProfileList(VisibleProfiles())));
            return;
        }
        case MsgType::Key:
            HandleKeyRequest(link, message);
            return;
        case MsgType::Connect:
        case MsgType::Disconnect:
        case MsgType::Action:
        case MsgType::GetResource:
        case MsgType::Subscribe:
        case MsgType::Notice:
        case MsgType::SendResource:
            HandleProfileRequest(link, message);
            return;
        default:
            // Reply is not among the cases either, so a message of that type ends here too.
            throw wire::WireError("unknown message type");
    }
}

// The order of the checks decides the answer. Notices are dealt with first and never answered;
// then the addressed profile must exist; Connect, Disconnect and SendResource have rules of their
// own; what is left needs a connection that an earlier Connect recorded.
void ManagerCore::HandleProfileRequest(const std::shared_ptr<Link>& link, wire::Incoming& message)
{
    const std::string peer = link->PeerId();
    const std::string from = message.Str(0);
    const std::string to = message.Str(1);
    // The manager half comes from the link and only the profile half from the message, so a sender
    // reaches only what is kept under its own manager.
    const PeerProfile remote{peer, from};
    auto profile = FindProfile(to);
    // An Id of 0 marks a message that gets no answer, so the branches below can report a status
    // without checking for it.
    auto reply = [&](Status status) {
        if (message.Id != 0)
            link->Reply(message.Id, status);
    };
    if (message.Type == MsgType::Notice) {
        // A change of a resource that a profile of ours subscribed to.
        if (!profile)
            return;
        auto resource = message.Resource(2);
        const std::string name = message.ResourceName(2);
        if (!resource || !profile->IsSubscribed(remote, name))
            return;  // unreadable value or not asked for: no event
        PostResourceUpdate(profile, from, std::move(*resource), false, link);
        return;
    }
    if (!profile) {
        reply(Status::NoProfile);
        return;
    }
    switch (message.Type) {
        case MsgType::Connect: {
            std::optional<TTetheringProfileInfo> known;
            {
                // The entry is copied under the lock, so the calls below run without mutex_ and do
                // not depend on the entry staying in learned_.
                std::lock_guard lock(mutex_);
                if (auto it = learned_.find(remote); it != learned_.end())
                    known = it->second;
            }
            if (!known || !profile->AcceptConnections()) {
                reply(Status::Refused);
                return;
            }
            // This also erases the peer's subscriptions to our resources. A profile that connects
            // a second time starts with none and has to subscribe again.
            profile->DropConnection(remote);  // an existing connection is made anew
            profile->AcceptConnection(remote);
            reply(Status::Ok);
            // The event may run after the profile is gone. The weak pointer covers a core that no
            // longer exists, and WithOwner one whose owner has detached.
            std::weak_ptr<ProfileCore> weak = profile;
            PostLinkEvent(link, profile->SynchronizeEvents(), 0, [weak, info = *known] {
                if (auto core = weak.lock())
                    core->WithOwner([&](TTetheringAppProfile& owner) {
                        if (owner.OnRemoteProfileConnected)
                            owner.OnRemoteProfileConnected(&owner, info);
                    });
            });
            return;
        }
        case MsgType::Disconnect:
            // Ends only what the remote profile holds of ours. The connection and subscriptions
            // that our profile holds in the other direction stay.
            profile->DropConnection(remote);
            return;
        case MsgType::SendResource: {
            auto resource = message.Resource(2);
            bool known;
            {
                std::lock_guard lock(mutex_);
                known = learned_.count(remote) > 0;
            }
            // Either is enough: a profile learned from its manager's list may send without having
            // connected.
            known = known || profile->IsConnectedFrom(remote);
            if (!resource) {
                reply(Status::Failed);
                return;
            }
            if (!known) {
                reply(Status::Refused);
                return;
            }
            // Ok goes out before the handlers run, so it tells the sender that the resource
            // arrived; a refusal by OnAcceptResource is not reported back.
            reply(Status::Ok);
            std::weak_ptr<ProfileCore> weak = profile;
            // Measured in a statement of its own because the capture below moves the value out,
            // and the order in which arguments are evaluated is unspecified.
            const std::size_t bytes = ValueBytes(resource->Value);
            PostLinkEvent(link, profile->SynchronizeEvents(), bytes, [weak, from, resource = std::move(*resource)] {
                auto core = weak.lock();
                if (!core)
                    return;
                TRemoteResource item;
                item.Name = resource.Name;
                item.ResType = resource.ResType;
                item.Value = resource.Value;
                item.ProfileIdentifier = from;
                core->WithOwner([&](TTetheringAppProfile& owner) {
                    // Starts as true, so an owner without an OnAcceptResource handler receives
                    // everything.
                    bool accept = true;
                    if (owner.OnAcceptResource)
                        owner.OnAcceptResource(&owner, from, &item, accept);
                    if (accept && owner.OnResourceReceived)
                        owner.OnResourceReceived(&owner, &item);
                });
            });
            return;
        }
        default:
            break;
    }
    // Actions, fetches and subscriptions: only from a connected remote profile.
    if (!profile->IsConnectedFrom(remote)) {
        // On this status the asking side clears its own record of the connection for actions and
        // fetches, and has to connect again.
        reply(Status::NotConnected);
        return;
    }
    const std::string name = message.Str(2);
    if (message.Type == MsgType::Action) {
        // FindAction returns a copy of the handler, so an action that is already queued still runs
        // after RemoveAction.
        auto action = profile->FindAction(name);
        if (!action) {
            reply(Status::NotFound);
            return;
        }
        std::weak_ptr<ProfileCore> weakProfile = profile;
        std::weak_ptr<Link> weakLink = link;
        const std::uint32_t id = message.Id;
        // Each action waits in its link's queue; each event runs the next
        // link's oldest one, in turn, so a backlog on one link holds no
        // other link's action up. A link with the most waiting is refused.
        const bool queued = profile->WaitingActions().Add(link.get(), [weakProfile, weakLink, id, action] {
            // Stays Failed unless the action returns normally. A vanished profile, a detached
            // owner and an exception from the action all leave it so, and replyOnExit sends it on
            // each of these ways out.
            Status status = Status::Failed;
            struct ReplyOnExit {
                std::weak_ptr<Link> link;
                std::uint32_t id;
                // A reference, so the destructor sends the value that status has at the end and
                // not the Failed it was built with.
                Status& status;
                ~ReplyOnExit()
                {
                    if (auto l = link.lock())
                        l->Reply(id, status);
                }
            } replyOnExit{weakLink, id, status};
            // The action's notices go with its reply. Not on the main thread
            // (a synchronising profile): a nested event loop there (a dialog)
            // may send other notices meanwhile, which must not wait.
            if (auto l = weakLink.lock(); l && !TThread::IsMainThread())
                l->HoldSendsUntilReply();
            auto core = weakProfile.lock();
            if (!core)
                return;
            // WithOwner does not tell whether it called anything. This is set only after action()
            // has returned, so a missing owner is not reported as Ok.
            bool ran = false;
            core->WithOwner([&](TTetheringAppProfile&) {
                action();
                ran = true;
            });
            if (ran)
                status = Status::Ok;
        });
        // Nothing was queued, so no event may be posted either; that keeps one event for each
        // waiting action.
        if (!queued) {
            reply(Status::Refused);
            return;
        }
        // One event per queued action: bounded by the queues' own bound, so
        // it needs no place in the link's bound on waiting events.
        PostEvent(profile->SynchronizeEvents(), [weakProfile] {
            if (auto core = weakProfile.lock())
                if (auto next = core->WaitingActions().Next())
                    next();
        });
        return;
    }
    auto resource = profile->FindResource(name);
    if (!resource) {
        reply(Status::NotFound);
        return;
    }
    if (message.Type == MsgType::GetResource) {
        link->Reply(message.Id, Status::Ok, std::move(wire::ArgWriter(MsgType::Reply).Resource(*resource)));
        return;
    }
    // Subscribe
    profile->AddSubscriber(resource->Name, remote);
    reply(Status::Ok);
    // The reply goes first, then the value. The asking side registered its subscription before it
    // sent the request, so it accepts this notice even when it comes right behind the reply.
    if (profile->NotifyOnSubscribe())
        profile->NotifyCurrentValue(resource->Name, remote);
    std::weak_ptr<ProfileCore> weak = profile;
    PostLinkEvent(link, profile->SynchronizeEvents(), 0, [weak, from, resourceName = resource->Name] {
        if (auto core = weak.lock())
            core->WithOwner([&](TTetheringAppProfile& owner) {
                if (owner.OnRemoteSubscribed)
                    owner.OnRemoteSubscribed(&owner, from, resourceName);
            });
    });
}

}  // namespace tether
