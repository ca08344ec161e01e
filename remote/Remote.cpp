#include "remote/Remote.h"

#include "ViewerContract.h"

#include "remote/ViewerMessages.h"
#include "tether/PairingCodeFile.h"
#include "tether/TetheringSettings.h"

namespace remote {

namespace {

// The one adapter the manager uses: IPv4 on the local network.
constexpr const char* kNetworkAdapters = "Network";

// The user's config file, or none when there is no place for one.
std::string ConfigPathOrNone()
{
    try {
        return tether::UserConfigPath();
    } catch (const tether::ETetheringException&) {
        return "";
    }
}

}  // namespace

Remote::Remote(RemoteView& view, std::unique_ptr<ViewerRequests> requests)
    : view_(view), pairing_([this](const std::string& viewer) { return KnownCodes->For(viewer); })
{
    TetheringManager1 = std::make_unique<tether::TTetheringManager>();
    TetheringManager1->SetText(contract::kManagerText);
    // Each pairing first gives the manager that viewer's code. Until then it
    // listens with TETHER_PASSWORD, or with a code nobody knows.
    const std::string everyViewer = tether::ProcessTetheringSettings().Password;
    TetheringManager1->SetPassword(everyViewer.empty() ? tether::GeneratePairingCode() : everyViewer);
    TetheringManager1->SetAllowedAdapters(kNetworkAdapters);
    KnownCodes = std::make_unique<ViewerCodes>(ConfigPathOrNone(), everyViewer);

    TetheringAppProfile1 = std::make_unique<tether::TTetheringAppProfile>();
    TetheringAppProfile1->SetManager(TetheringManager1.get());
    TetheringAppProfile1->SetText(contract::kProfileText);
    TetheringAppProfile1->SetGroup(contract::kProfileGroup);
    // The feedback shows the viewer's newest state: updates that wait for
    // the main thread are kept one per resource, holding the newest value,
    // so a flood of change notices costs neither time nor memory.
    TetheringAppProfile1->SetConflateUpdates(true);

    requests_ = requests ? std::move(requests) : std::make_unique<ProfileRequests>(*TetheringAppProfile1);
    WireEvents();
}

Remote::~Remote()
{
    // A job waiting for the viewer ends here: its reply, if it still comes,
    // resumes nothing. Then the profile goes before the manager it belongs
    // to; destroying the manager announces its shutdown.
    RemoteWork.Clear();
    TetheringAppProfile1.reset();
    TetheringManager1.reset();
}

void Remote::WireEvents()
{
    tether::TTetheringManager& manager = *TetheringManager1;
    manager.OnEndManagersDiscovery = [this](TObject* sender, const tether::TTetheringManagerInfoList& managers) {
        TetheringManager1EndManagersDiscovery(sender, managers);
    };
    manager.OnEndProfilesDiscovery = [this](TObject* sender, const tether::TTetheringProfileInfoList& profiles) {
        TetheringManager1EndProfilesDiscovery(sender, profiles);
    };
    manager.OnRemoteManagerShutdown = [this](TObject* sender, const std::string& managerIdentifier) {
        TetheringManager1RemoteManagerShutdown(sender, managerIdentifier);
    };
    manager.OnPairedToRemote = [this](TObject* sender, const tether::TTetheringManagerInfo& info) {
        TetheringManager1PairedToRemote(sender, info);
    };
    manager.OnAuthErrorFromRemote = [this](TObject* sender, const tether::TTetheringManagerInfo& info) {
        TetheringManager1AuthErrorFromRemote(sender, info);
    };
    manager.OnPairingFailed = [this](TObject* sender, const tether::TTetheringManagerInfo& info,
                                     const tether::TPairingFailure& failure) {
        TetheringManager1PairingFailed(sender, info, failure);
    };
    manager.OnError = [this](TObject* sender, const std::string& error) { TetheringManager1Error(sender, error); };

    tether::TTetheringAppProfile& profile = *TetheringAppProfile1;
    profile.OnResourceUpdated = [this](TObject* sender, tether::TRemoteResource* resource) {
        TetheringAppProfile1ResourceUpdated(sender, resource);
    };
    profile.OnAcceptResource = [this](TObject* sender, const std::string& profileId,
                                      tether::TCustomRemoteItem* resource, bool& accept) {
        TetheringAppProfile1AcceptResource(sender, profileId, resource, accept);
    };
}

void Remote::FormShow()
{
    TetheringManager1->SetEnabled(true);
}

void Remote::TetheringManager1Error(TObject*, const std::string& AError)
{
    // Pairing's own ends come as OnPairingFailed, which the person is told.
    view_.LogDebug("tethering error: " + AError);
}

void Remote::TetheringAppProfile1AcceptResource(TObject*, const std::string&, tether::TCustomRemoteItem*,
                                                bool& AcceptResource)
{
    AcceptResource = true;
}

std::string Remote::ViewerName(const std::string& managerIdentifier) const
{
    for (tether::TTetheringManagerInfoList* list :
         {&TetheringManager1->PairedManagers(), &TetheringManager1->RemoteManagers()})
        for (const tether::TTetheringManagerInfo& manager : list->Snapshot())
            if (manager.ManagerIdentifier == managerIdentifier && !manager.ManagerName.empty())
                return manager.ManagerName;
    const auto remembered = names_.find(managerIdentifier);
    return remembered == names_.end() ? "" : remembered->second;
}

RemoteWorkQueue::ErrorSink Remote::ShowErrors()
{
    return [this](std::exception_ptr error) {
        view_.ShowError(ErrorText(error, [this](const std::string& id) { return ViewerName(id); }));
    };
}

RemoteWorkQueue::ErrorSink Remote::LogErrors(std::string what)
{
    return [this, what = std::move(what)](std::exception_ptr error) {
        view_.LogDebug(what +
                       " dropped: " + ErrorText(error, [this](const std::string& id) { return ViewerName(id); }));
    };
}

}  // namespace remote
