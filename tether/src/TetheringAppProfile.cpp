#include "tether/TetheringAppProfile.h"

#include "ManagerCore.h"
#include "ProfileCore.h"
#include "tether/TetheringManager.h"

namespace tether {

namespace {

std::string MustConnectMessage(const std::string& profile, const char* what)
{
    return "You must connect (TTetheringAppProfile.Connect) to the specified remote profile (" + profile +
           ") before you can request a remote " + what + " published by that remote profile.";
}

[[noreturn]] void ThrowLinkFailure(const RequestResult& result, const std::string& profile)
{
    if (result.Outcome == RequestOutcome::Timeout)
        throw ETetheringException("Profile " + profile + " did not answer within 10 seconds");
    throw ETetheringException("Connection to profile " + profile + " was lost");
}

PeerProfile KeyOf(const TTetheringProfileInfo& profile)
{
    return {profile.ManagerIdentifier, profile.ProfileIdentifier};
}

// Asks the remote profile `profile` about the action or resource `name` on
// the link to its manager and waits for the outcome.
RequestResult RequestNamed(ProfileCore& core, wire::MsgType type, const TTetheringProfileInfo& profile,
                           const std::string& name, bool& notSent)
{
    return core.RequireManager().Request(profile.ManagerIdentifier, std::nullopt,
                                         core.RequestTo(type, profile.ProfileIdentifier, name), notSent);
}

}  // namespace

TTetheringAppProfile::TTetheringAppProfile() : core_(std::make_shared<ProfileCore>(this)) {}

TTetheringAppProfile::~TTetheringAppProfile()
{
    if (ManagerCore* manager = core_->Manager())
        manager->RemoveProfile(core_.get());
    core_->SetManager(nullptr);
    core_->DetachOwner();
}

TTetheringManager* TTetheringAppProfile::Manager() const
{
    return manager_;
}

void TTetheringAppProfile::SetManager(TTetheringManager* manager)
{
    if (ManagerCore* old = core_->Manager())
        old->RemoveProfile(core_.get());
    manager_ = manager;
    core_->SetManager(manager ? &manager->Core() : nullptr);
    if (manager)
        manager->Core().AddProfile(core_);
}

const std::string& TTetheringAppProfile::Text() const
{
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

bool TTetheringAppProfile::Connect(const TTetheringProfileInfo& AProfile, const std::string&, const std::string&)
{
    ManagerCore& manager = core_->RequireManager();
    if (!manager.Enabled())
        manager.ThrowDisabled();
    const PeerProfile key = KeyOf(AProfile);
    core_->SetConnectedTo(key, false);  // an existing connection is made anew
    bool notSent = false;
    auto result = manager.Request(AProfile.ManagerIdentifier, manager.EndpointOf(AProfile),
                                  core_->RequestTo(wire::MsgType::Connect, AProfile.ProfileIdentifier), notSent);
    if (notSent)
        return false;  // the remote manager cannot be reached
    if (result.Outcome != RequestOutcome::Reply)
        ThrowLinkFailure(result, AProfile.ProfileIdentifier);
    const bool accepted = result.Status == wire::Status::Ok;
    core_->SetConnectedTo(key, accepted);
    return accepted;
}

bool TTetheringAppProfile::RunRemoteAction(const TTetheringProfileInfo& AProfile, const std::string& AnActionName)
{
    core_->RequireManager();  // raises when the profile has no manager
    if (!core_->IsConnectedTo(KeyOf(AProfile)))
        throw ETetheringException(MustConnectMessage(AProfile.ProfileIdentifier, "action"));
    bool notSent = false;
    auto result = RequestNamed(*core_, wire::MsgType::Action, AProfile, AnActionName, notSent);
    if (notSent || result.Outcome != RequestOutcome::Reply)
        ThrowLinkFailure(result, AProfile.ProfileIdentifier);
    switch (result.Status) {
        case wire::Status::Ok:
            return true;
        case wire::Status::NotFound:
            throw ETetheringException("The specified remote action (" + AnActionName +
                                      ") was not found among the actions published by the specified remote profile (" +
                                      AProfile.ProfileIdentifier + ").");
        case wire::Status::NotConnected:
        case wire::Status::NoProfile:
            core_->SetConnectedTo(KeyOf(AProfile), false);
            throw ETetheringException(MustConnectMessage(AProfile.ProfileIdentifier, "action"));
        default:
            return false;
    }
}

TRemoteResource* TTetheringAppProfile::GetRemoteResourceValue(const TTetheringProfileInfo& AProfile,
                                                              const std::string& ARemoteResName)
{
    core_->RequireManager();  // raises when the profile has no manager
    if (!core_->IsConnectedTo(KeyOf(AProfile)))
        throw ETetheringException(MustConnectMessage(AProfile.ProfileIdentifier, "resource"));
    bool notSent = false;
    auto result = RequestNamed(*core_, wire::MsgType::GetResource, AProfile, ARemoteResName, notSent);
    if (notSent)
        return nullptr;  // the request could not go out
    if (result.Outcome != RequestOutcome::Reply)
        ThrowLinkFailure(result, AProfile.ProfileIdentifier);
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
            core_->SetConnectedTo(KeyOf(AProfile), false);
            throw ETetheringException(MustConnectMessage(AProfile.ProfileIdentifier, "resource"));
        default:
            return nullptr;
    }
    auto resource = result.ReplyResource();
    if (!resource)
        return nullptr;  // no readable value
    TRemoteResource* item = core_->Item(AProfile.ProfileIdentifier, resource->Name, resource->ResType);
    item->ResType = resource->ResType;
    item->Value = std::move(resource->Value);
    return item;
}

bool TTetheringAppProfile::SubscribeToRemoteItem(const TTetheringProfileInfo& AProfile, TCustomRemoteItem* ARemoteItem)
{
    core_->RequireManager();  // raises when the profile has no manager
    const PeerProfile key = KeyOf(AProfile);
    if (!core_->IsConnectedTo(key))
        throw ETetheringException("Profile " + AProfile.ProfileIdentifier + " is not connected");
    if (!ARemoteItem)
        throw ETetheringException("No remote item to subscribe to on profile " + AProfile.ProfileIdentifier);
    const std::string name = ARemoteItem->Name;
    core_->Item(AProfile.ProfileIdentifier, name, ARemoteItem->ResType);
    // Registered before asking, so a notice right behind the reply is not lost.
    core_->AddSubscription(key, name);
    bool notSent = false;
    auto result = RequestNamed(*core_, wire::MsgType::Subscribe, AProfile, name, notSent);
    if (notSent || result.Outcome != RequestOutcome::Reply) {
        core_->RemoveSubscription(key, name);
        ThrowLinkFailure(result, AProfile.ProfileIdentifier);
    }
    if (result.Status != wire::Status::Ok) {
        core_->RemoveSubscription(key, name);
        return false;
    }
    return true;
}

namespace {

bool SendResource(ProfileCore& core, const TTetheringProfileInfo& AProfile, const std::string& description,
                  TRemoteResourceType kind, TResourceValue value)
{
    ManagerCore& manager = core.RequireManager();
    if (!core.IsConnectedTo(KeyOf(AProfile)))
        throw ETetheringException("Profile " + AProfile.ProfileIdentifier + " is not connected");
    bool notSent = false;
    auto result = manager.Request(AProfile.ManagerIdentifier, std::nullopt,
                                  wire::ArgWriter(wire::MsgType::SendResource)
                                      .Str(core.Identifier)
                                      .Str(AProfile.ProfileIdentifier)
                                      .Resource({description.substr(0, wire::kMaxText), kind, std::move(value)})
                                      .Done(),
                                  notSent);
    if (notSent || result.Outcome != RequestOutcome::Reply)
        ThrowLinkFailure(result, AProfile.ProfileIdentifier);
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
    return SendResource(*core_, AProfile, ADescription, TRemoteResourceType::Stream,
                        TResourceValue::FromStream(AStream));
}

ProfileCore& TTetheringAppProfile::Core()
{
    return *core_;
}

}  // namespace tether
