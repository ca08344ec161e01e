/*
 * Turns the public calls of a profile into requests to remote profiles and makes return values or
 * exceptions of the replies; settings and published items go straight to core_. Each request that
 * has both forms is split into a Prepare function, which checks and builds the message, and an
 * Outcome function, which reads the result. Wait runs both on the calling thread, while Start
 * prepares there and queues the outcome to the main thread. Requests need a manager, and those
 * other than Connect also need a connection that an accepted Connect recorded in the core.
 */
#include "tether/TetheringAppProfile.h"

#include "ManagerCore.h"
#include "ProfileCore.h"
#include "Synchronize.h"
#include "tether/TetheringManager.h"

namespace tether {

namespace {

std::string MustConnectMessage(const std::string& profile, const char* what)
{
    return "You must connect (TTetheringAppProfile.Connect) to the specified remote profile (" + profile +
           ") before you can request a remote " + what + " published by that remote profile.";
}

// Every outcome other than Timeout is reported as LinkLost, including a request that could not be
// sent. The profile may have lost its manager while it waited, in which case the limit reported is
// kRequestLimit.
[[noreturn]] void ThrowLinkFailure(const RequestResult& result, const ProfileCore& core,
                                   const TTetheringProfileInfo& profile)
{
    const ManagerCore* manager = core.Manager();
    throw ETetheringNoReply(result.Outcome == RequestOutcome::Timeout ? ETetheringNoReply::TCause::TimeLimit
                                                                      : ETetheringNoReply::TCause::LinkLost,
                            profile.ProfileIdentifier, profile.ManagerIdentifier,
                            manager ? manager->RequestLimit() : kRequestLimit);
}

// Manager first, then profile. Both are plain strings, so swapping them would compile and simply
// never match.
PeerProfile KeyOf(const TTetheringProfileInfo& profile)
{
    return {profile.ManagerIdentifier, profile.ProfileIdentifier};
}

}  // namespace

// The core is shared so that queued events can hold weak pointers to it and notice when it is
// gone. It points back to this object until DetachOwner.
TTetheringAppProfile::TTetheringAppProfile() : core_(std::make_shared<ProfileCore>(this)) {}

TTetheringAppProfile::~TTetheringAppProfile()
{
    // The profile leaves the manager first and waits for its handlers last. The core may outlive
    // this object while an event still holds it, which is why its pointers back are cleared here.
    if (ManagerCore* manager = core_->Manager())
        manager->RemoveProfile(core_.get());
    core_->SetManager(nullptr);
    // Has to finish before the members go: a handler running on another thread still uses this
    // object until it returns.
    core_->DetachOwner();
}

TTetheringManager* TTetheringAppProfile::Manager() const
{
    return manager_;
}

void TTetheringAppProfile::SetManager(TTetheringManager* manager)
{
    // Leaves the old manager before joining the new one, so the profile is never listed with two.
    // Null only leaves.
    if (ManagerCore* old = core_->Manager())
        old->RemoveProfile(core_.get());
    manager_ = manager;
    // Set before AddProfile, so the core already knows its manager when that manager first gets
    // hold of it.
    core_->SetManager(manager ? &manager->Core() : nullptr);
    if (manager)
        manager->Core().AddProfile(core_);
}

const std::string& TTetheringAppProfile::Text() const
{
    // Refers to the core's own string, read without its lock, so this is for the thread that calls
    // SetText. A later SetText changes what the reference shows.
    return core_->TextRef();
}
void TTetheringAppProfile::SetText(const std::string& text)
{
    core_->SetText(text);
}
const std::string& TTetheringAppProfile::Group() const
{
    return core_->GroupRef();
}
void TTetheringAppProfile::SetGroup(const std::string& group)
{
    core_->SetGroup(group);
}
bool TTetheringAppProfile::Visible() const
{
    return core_->Visible();
}
void TTetheringAppProfile::SetVisible(bool value)
{
    core_->SetVisible(value);
}
bool TTetheringAppProfile::Enabled() const
{
    return core_->Enabled();
}
void TTetheringAppProfile::SetEnabled(bool value)
{
    core_->SetEnabled(value);
}
bool TTetheringAppProfile::SynchronizeEvents() const
{
    return core_->SynchronizeEvents();
}
void TTetheringAppProfile::SetSynchronizeEvents(bool value)
{
    core_->SetSynchronizeEvents(value);
}
const std::string& TTetheringAppProfile::Identifier() const
{
    return core_->Identifier;
}
void TTetheringAppProfile::SetAcceptConnections(bool value)
{
    core_->SetAcceptConnections(value);
}

void TTetheringAppProfile::SetNotifyOnSubscribe(bool value)
{
    core_->SetNotifyOnSubscribe(value);
}

bool TTetheringAppProfile::ConflateUpdates() const
{
    return core_->ConflateUpdates();
}

void TTetheringAppProfile::SetConflateUpdates(bool value)
{
    core_->SetConflateUpdates(value);
}

void TTetheringAppProfile::AddAction(const std::string& name, std::function<void()> onExecute)
{
    core_->AddAction(name, std::move(onExecute));
}

void TTetheringAppProfile::RemoveAction(const std::string& name)
{
    core_->RemoveAction(name);
}

TLocalResource& TTetheringAppProfile::AddResource(const std::string& name, TRemoteResourceType kind,
                                                  const TResourceValue& initial)
{
    return core_->AddResource(name, kind, initial);
}

void TTetheringAppProfile::RemoveResource(const std::string& name)
{
    core_->RemoveResource(name);
}

// Each request in two halves that both forms share: the checks and the
// message before it goes out, and the reading of its outcome.

namespace {

// The result is passed as non-const so that an outcome can move the value out of it. notSent means
// that the request never went out, so there is no reply to read.
template <typename T>
using Outcome = std::function<T(RequestResult& result, bool notSent)>;

// Only PrepareConnect fills Endpoint. The other requests leave it empty, as they go over the link
// that the connection already uses.
struct Prepared {
    std::optional<asio::ip::tcp::endpoint> Endpoint;  // for a request that may open the link
    wire::Outgoing Message;
};

Prepared PrepareConnect(ProfileCore& core, const TTetheringProfileInfo& AProfile)
{
    ManagerCore& manager = core.RequireManager();
    if (!manager.Enabled())
        manager.ThrowDisabled();
    // Cleared before the request goes out, so a Connect that times out or is not sent leaves the
    // profile unconnected; only an Ok reply sets the record again.
    core.SetConnectedTo(KeyOf(AProfile), false);  // an existing connection is made anew
    return {manager.EndpointOf(AProfile), core.RequestTo(wire::MsgType::Connect, AProfile.ProfileIdentifier)};
}

Outcome<bool> ConnectOutcome(ProfileCore& core, const TTetheringProfileInfo& AProfile)
{
    // AProfile is copied because the asynchronous form runs this after the caller's argument may
    // be gone. The core is held by reference, so whoever calls this must keep it alive: Wait
    // through its caller, Start by locking its weak pointer.
    return [&core, AProfile](RequestResult& result, bool notSent) {
        if (notSent)
            return false;  // the remote manager cannot be reached
        // A request that went out but got no reply raises, whereas a refusal by the remote side is
        // an ordinary false.
        if (result.Outcome != RequestOutcome::Reply)
            ThrowLinkFailure(result, core, AProfile);
        const bool accepted = result.Status == wire::Status::Ok;
        core.SetConnectedTo(KeyOf(AProfile), accepted);
        return accepted;
    };
}

// Checks the connection on this side, so a profile that never connected gets its exception without
// any message being sent. `what` only fills in the text of that exception.
Prepared PrepareNamed(ProfileCore& core, wire::MsgType type, const TTetheringProfileInfo& AProfile,
                      const std::string& name, const char* what)
{
    core.RequireManager();  // raises when the profile has no manager
    if (!core.IsConnectedTo(KeyOf(AProfile)))
        throw ETetheringException(MustConnectMessage(AProfile.ProfileIdentifier, what));
    return {std::nullopt, core.RequestTo(type, AProfile.ProfileIdentifier, name)};
}

Outcome<bool> ActionOutcome(ProfileCore& core, const TTetheringProfileInfo& AProfile, const std::string& AnActionName)
{
    return [&core, AProfile, AnActionName](RequestResult& result, bool notSent) {
        // Unlike Connect, an action that could not be sent raises too, so false is left for an
        // answer from the remote side.
        if (notSent || result.Outcome != RequestOutcome::Reply)
            ThrowLinkFailure(result, core, AProfile);
        switch (result.Status) {
            case wire::Status::Ok:
                return true;
            case wire::Status::NotFound:
                throw ETetheringException(
                    "The specified remote action (" + AnActionName +
                    ") was not found among the actions published by the specified remote profile (" +
                    AProfile.ProfileIdentifier + ").");
            // The remote side no longer counts us as connected. Clearing our record makes the next
            // call fail in PrepareNamed, without a round trip, until Connect succeeds again.
            case wire::Status::NotConnected:
            case wire::Status::NoProfile:
                core.SetConnectedTo(KeyOf(AProfile), false);
                throw ETetheringException(MustConnectMessage(AProfile.ProfileIdentifier, "action"));
            // Covers Failed, when the action did not run to its end, and Refused, when the remote
            // side did not queue it.
            default:
                return false;
        }
    };
}

// Writes the framework's item, so it runs on the thread that owns the items.
Outcome<TRemoteResource*> ResourceOutcome(ProfileCore& core, const TTetheringProfileInfo& AProfile,
                                          const std::string& ARemoteResName)
{
    // The return type is written out because the lambda returns both nullptr and a pointer, from
    // which none could be deduced.
    return [&core, AProfile, ARemoteResName](RequestResult& result, bool notSent) -> TRemoteResource* {
        if (notSent)
            return nullptr;  // the request could not go out
        if (result.Outcome != RequestOutcome::Reply)
            ThrowLinkFailure(result, core, AProfile);
        switch (result.Status) {
            case wire::Status::Ok:
                break;
            case wire::Status::NotFound:
                throw ETetheringException(
                    "The specified remote resource (" + ARemoteResName +
                    ") was not found among the resources published by the specified remote profile (" +
                    AProfile.ProfileIdentifier + ").");
            case wire::Status::NotConnected:
            case wire::Status::NoProfile:
                // As for actions, our record follows the remote side's, so the caller has to
                // connect again before the next fetch.
                core.SetConnectedTo(KeyOf(AProfile), false);
                throw ETetheringException(MustConnectMessage(AProfile.ProfileIdentifier, "resource"));
            default:
                return nullptr;
        }
        auto resource = result.ReplyResource();
        if (!resource)
            return nullptr;  // no readable value
        // Looked up by the publisher's spelling from the reply. Item ignores case, so asking for
        // "volume" and for "Volume" gives the same object.
        TRemoteResource* item = core.Item(AProfile.ProfileIdentifier, resource->Name, resource->ResType);
        // Item sets the type only when it creates the object, so an existing one is brought up to
        // date here.
        item->ResType = resource->ResType;
        // The item is shared by all fetches of this resource: a second fetch returns the same
        // pointer and overwrites the value that the first one delivered.
        item->Value = std::move(resource->Value);
        return item;
    };
}

// Registers the subscription before asking, so a notice right behind the
// reply is not lost.
Prepared PrepareSubscribe(ProfileCore& core, const TTetheringProfileInfo& AProfile, TCustomRemoteItem* ARemoteItem)
{
    core.RequireManager();  // raises when the profile has no manager
    if (!core.IsConnectedTo(KeyOf(AProfile)))
        throw ETetheringException("Profile " + AProfile.ProfileIdentifier + " is not connected");
    if (!ARemoteItem)
        throw ETetheringException("No remote item to subscribe to on profile " + AProfile.ProfileIdentifier);
    // Called for its effect alone: the item then exists under the caller's spelling and type
    // before a notice can arrive.
    core.Item(AProfile.ProfileIdentifier, ARemoteItem->Name, ARemoteItem->ResType);
    // Notices that are not registered here are dropped on arrival, so SubscribeOutcome has to take
    // this back whenever the request fails.
    core.AddSubscription(KeyOf(AProfile), ARemoteItem->Name);
    return {std::nullopt, core.RequestTo(wire::MsgType::Subscribe, AProfile.ProfileIdentifier, ARemoteItem->Name)};
}

// Takes the name and not the item, because the caller's item may be gone by the time an
// asynchronous reply is read.
Outcome<bool> SubscribeOutcome(ProfileCore& core, const TTetheringProfileInfo& AProfile, const std::string& name)
{
    return [&core, AProfile, name](RequestResult& result, bool notSent) {
        if (notSent || result.Outcome != RequestOutcome::Reply) {
            // Has to come before ThrowLinkFailure, which does not return.
            core.RemoveSubscription(KeyOf(AProfile), name);
            ThrowLinkFailure(result, core, AProfile);
        }
        if (result.Status != wire::Status::Ok) {
            // A refused subscription must not stay registered, or later notices for that name
            // would still pass IsSubscribed.
            core.RemoveSubscription(KeyOf(AProfile), name);
            return false;
        }
        return true;
    };
}

// The waiting form: sends from this thread, waits, reads the outcome here.
template <typename T>
T Wait(ProfileCore& core, const std::string& managerIdentifier, const Prepared& request, const Outcome<T>& outcome)
{
    bool notSent = false;
    auto result = core.RequireManager().Request(managerIdentifier, request.Endpoint, request.Message, notSent);
    // Runs on the calling thread, so whatever the outcome throws goes straight to the caller of
    // the public method.
    return outcome(result, notSent);
}

// The asynchronous form: the prepared request goes out from this thread; its
// outcome is read on the main thread, where `done` gets it. An error of the
// preparation comes the same way. Dropped when the profile is gone by then.
template <typename T>
void Start(const std::shared_ptr<ProfileCore>& core, const std::string& managerIdentifier,
           const std::function<Prepared()>& prepare, Outcome<T> outcome, TRequestCompletion<T> done)
{
    std::weak_ptr<ProfileCore> weak = core;
    // Both ways to an end use this: a failed preparation passes an error and no result, a finished
    // request a result and no error.
    auto deliver = [weak, outcome = std::move(outcome), done = std::move(done)](
                       std::shared_ptr<RequestResult> result, bool notSent, std::exception_ptr error) {
        TThread::Queue(nullptr, [weak, outcome, done, result, notSent, error] {
            // The strong pointer keeps the core alive during the call, which the reference
            // captured by the outcome relies on. Owner() is checked as well, because the core can
            // outlive a destroyed profile.
            auto alive = weak.lock();
            if (!alive || !alive->Owner())
                return;
            TRequestOutcome<T> reply;
            reply.Error = error;
            // With an error there is no result, so the outcome must not be called: it would
            // dereference a null pointer.
            if (!error) {
                try {
                    reply.Value = outcome(*result, notSent);
                } catch (...) {
                    // What the waiting form would throw is handed over in Error here, since no
                    // caller is left on the stack to catch it.
                    reply.Error = std::current_exception();
                }
            }
            // Outside the try block, so an exception from `done` itself is not taken for a failure
            // of the request.
            done(reply);
        });
    };
    Prepared request;
    try {
        // Runs before Start returns, which is why the callers' lambdas may capture their arguments
        // by reference.
        request = prepare();
    } catch (...) {
        deliver(nullptr, false, std::current_exception());
        return;
    }
    // Runs on the I/O thread that read the reply: one hand-over, straight to
    // the main thread.
    core->RequireManager().RequestAsync(
        managerIdentifier, request.Endpoint, request.Message, [deliver](RequestResult& result, bool notSent) {
            // The callback only gets a reference, so the result is moved into shared storage that
            // lasts until the main thread reads it. A shared pointer also lets the queued function
            // be copied.
            deliver(std::make_shared<RequestResult>(std::move(result)), notSent, nullptr);
        });
}

}  // namespace

// The two unnamed strings are accepted but not used. True means accepted, false refused or not
// reachable; no reply in time or a lost link raises.
bool TTetheringAppProfile::Connect(const TTetheringProfileInfo& AProfile, const std::string&, const std::string&)
{
    const Prepared request = PrepareConnect(*core_, AProfile);
    return Wait(*core_, AProfile.ManagerIdentifier, request, ConnectOutcome(*core_, AProfile));
}

bool TTetheringAppProfile::RunRemoteAction(const TTetheringProfileInfo& AProfile, const std::string& AnActionName)
{
    const Prepared request = PrepareNamed(*core_, wire::MsgType::Action, AProfile, AnActionName, "action");
    return Wait(*core_, AProfile.ManagerIdentifier, request, ActionOutcome(*core_, AProfile, AnActionName));
}

// The returned item belongs to the core, so the caller must not delete it. Null means that the
// request was not sent, that the remote side gave some other refusal, or that the value was
// unreadable.
TRemoteResource* TTetheringAppProfile::GetRemoteResourceValue(const TTetheringProfileInfo& AProfile,
                                                              const std::string& ARemoteResName)
{
    const Prepared request = PrepareNamed(*core_, wire::MsgType::GetResource, AProfile, ARemoteResName, "resource");
    return Wait(*core_, AProfile.ManagerIdentifier, request, ResourceOutcome(*core_, AProfile, ARemoteResName));
}

bool TTetheringAppProfile::SubscribeToRemoteItem(const TTetheringProfileInfo& AProfile, TCustomRemoteItem* ARemoteItem)
{
    const Prepared request = PrepareSubscribe(*core_, AProfile, ARemoteItem);
    // ARemoteItem can be dereferenced here because PrepareSubscribe has already raised for null.
    return Wait(*core_, AProfile.ManagerIdentifier, request, SubscribeOutcome(*core_, AProfile, ARemoteItem->Name));
}

void TTetheringAppProfile::ConnectAsync(const TTetheringProfileInfo& AProfile, TRequestCompletion<bool> done)
{
    ProfileCore& core = *core_;
    // Two lifetimes meet here: the preparing lambda may refer to AProfile because it runs inside
    // this call, while ConnectOutcome keeps a copy for the later reply.
    Start<bool>(
        core_, AProfile.ManagerIdentifier, [&core, &AProfile] { return PrepareConnect(core, AProfile); },
        ConnectOutcome(core, AProfile), std::move(done));
}

void TTetheringAppProfile::RunRemoteActionAsync(const TTetheringProfileInfo& AProfile, const std::string& AnActionName,
                                                TRequestCompletion<bool> done)
{
    ProfileCore& core = *core_;
    // Failures that RunRemoteAction would throw, a missing connection among them, reach `done` in
    // its Error field.
    Start<bool>(
        core_, AProfile.ManagerIdentifier,
        [&] { return PrepareNamed(core, wire::MsgType::Action, AProfile, AnActionName, "action"); },
        ActionOutcome(core, AProfile, AnActionName), std::move(done));
}

void TTetheringAppProfile::GetRemoteResourceValueAsync(const TTetheringProfileInfo& AProfile,
                                                       const std::string& ARemoteResName,
                                                       TRequestCompletion<TRemoteResource*> done)
{
    ProfileCore& core = *core_;
    // The item is written on the main thread, where `done` gets the pointer, so code there does
    // not see it change halfway through.
    Start<TRemoteResource*>(
        core_, AProfile.ManagerIdentifier,
        [&] { return PrepareNamed(core, wire::MsgType::GetResource, AProfile, ARemoteResName, "resource"); },
        ResourceOutcome(core, AProfile, ARemoteResName), std::move(done));
}

void TTetheringAppProfile::SubscribeToRemoteItemAsync(const TTetheringProfileInfo& AProfile,
                                                      TCustomRemoteItem* ARemoteItem, TRequestCompletion<bool> done)
{
    ProfileCore& core = *core_;
    // Read before Start has run the preparation, so null has to be handled here as well.
    // PrepareSubscribe then raises for the null item, and `done` gets that error.
    const std::string name = ARemoteItem ? ARemoteItem->Name : std::string();
    Start<bool>(
        core_, AProfile.ManagerIdentifier, [&] { return PrepareSubscribe(core, AProfile, ARemoteItem); },
        SubscribeOutcome(core, AProfile, name), std::move(done));
}

namespace {

// Exists only in the waiting form, so the checks, the request and the reading of the reply stand
// together here.
bool SendResource(ProfileCore& core, const TTetheringProfileInfo& AProfile, const std::string& description,
                  TRemoteResourceType kind, TResourceValue value)
{
    ManagerCore& manager = core.RequireManager();
    // Stricter than the receiving side, which also takes resources from a profile it has merely
    // learned of.
    if (!core.IsConnectedTo(KeyOf(AProfile)))
        throw ETetheringException("Profile " + AProfile.ProfileIdentifier + " is not connected");
    bool notSent = false;
    // The description travels as the name of the resource, and the receiver's handlers find it in
    // the item's Name. It is cut to the wire's limit like other names.
    auto result = manager.Request(AProfile.ManagerIdentifier, std::nullopt,
                                  wire::ArgWriter(wire::MsgType::SendResource)
                                      .Str(core.Identifier)
                                      .Str(AProfile.ProfileIdentifier)
                                      .Resource({description.substr(0, wire::kMaxText), kind, std::move(value)})
                                      .Done(),
                                  notSent);
    if (notSent || result.Outcome != RequestOutcome::Reply)
        ThrowLinkFailure(result, core, AProfile);
    // True means that the remote manager took the resource in; its owner's handler may still turn
    // it down. The other statuses all give false and leave our record of the connection as it is.
    return result.Status == wire::Status::Ok;
}

}  // namespace

bool TTetheringAppProfile::SendString(const TTetheringProfileInfo& AProfile, const std::string& ADescription,
                                      const std::string& AString)
{
    return SendResource(*core_, AProfile, ADescription, TRemoteResourceType::Data, TResourceValue::FromString(AString));
}

bool TTetheringAppProfile::SendStream(const TTetheringProfileInfo& AProfile, const std::string& ADescription,
                                      const std::vector<std::uint8_t>& AStream)
{
    // Sent as Stream where SendString uses Data; the receiver can tell them apart by the item's
    // ResType.
    return SendResource(*core_, AProfile, ADescription, TRemoteResourceType::Stream,
                        TResourceValue::FromStream(AStream));
}

ProfileCore& TTetheringAppProfile::Core()
{
    return *core_;
}

}  // namespace tether
