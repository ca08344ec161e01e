// The viewer link: finds the viewer, pairs with its manager (Pairing.cpp),
// connects to its profile, subscribes to its image list and keeps the
// connection label in step with the remote-profile list.

#include "ViewerContract.h"
#include "remote/Remote.h"

namespace remote {

void Remote::ConnectButtonClick()
{
    RemoteWork.Post(ConnectJob(), ShowErrors());
}

RemoteJob Remote::ConnectJob()
{
    pairing_.End();  // the round of an earlier search ends

    // Un-pair from the last entry to the first, reading the list afresh at
    // each step: every call removes the entry it was given.
    const int pairedCount = TetheringManager1->PairedManagers().Count();
    for (int i = pairedCount - 1; i >= 0; --i)
        TetheringManager1->UnPairManager(TetheringManager1->PairedManagers()[i]);

    TetheringManager1->DiscoverManagers("");
    view_.ShowSearching(true);  // until the end of the search is handled
    view_.StartStatusTimer();
    co_return;
}

void Remote::TetheringManager1EndManagersDiscovery(TObject*, const tether::TTetheringManagerInfoList& ARemoteManagers)
{
    // The names of this search's answers (at most a search's worth is kept).
    names_.clear();
    for (const tether::TTetheringManagerInfo& manager : ARemoteManagers.Snapshot())
        if (!manager.ManagerName.empty())
            names_[manager.ManagerIdentifier] = manager.ManagerName;
    RemoteWork.Post(PairingStep([this, managers = ARemoteManagers] {
                        view_.ShowSearching(false);
                        return pairing_.SearchEnded(KnownCodes->ViewersToTry(managers, contract::kManagerText));
                    }),
                    ShowErrors());
}

void Remote::TetheringManager1EndProfilesDiscovery(TObject*, const tether::TTetheringProfileInfoList&)
{
    // Each run reads the whole list afresh, so one waiting run stands for
    // any number of later ends.
    RemoteWork.PostLatest("profiles discovery", LinkViewerProfile(), LogErrors("link to the viewer's profile"));
}

RemoteJob Remote::LinkViewerProfile()
{
    // The whole remote-profile list is searched from entry 0, whichever
    // manager the discovery concerned; the list is read afresh for each entry.
    const tether::TTetheringProfileInfoList& profiles = TetheringManager1->RemoteProfiles();
    const int profileCount = profiles.Count();
    for (int i = 0; i < profileCount; ++i) {
        if (profiles[i].ProfileText != contract::kProfileText)
            continue;
        const bool connected = co_await ViewerReply<bool>(
            [&](tether::TRequestCompletion<bool> done) { requests_->Connect(profiles[i], std::move(done)); });
        if (connected) {
            const tether::TTetheringProfileInfo viewerProfile = profiles[i];
            tether::TRemoteResource* imageList = co_await ViewerReply<tether::TRemoteResource*>(
                [&](tether::TRequestCompletion<tether::TRemoteResource*> done) {
                    requests_->GetResource(viewerProfile, contract::kImageListResource, std::move(done));
                });
            co_await ViewerReply<bool>([&](tether::TRequestCompletion<bool> done) {
                requests_->Subscribe(viewerProfile, imageList, std::move(done));
            });
        }
        UpdateConnectionStatus();
        co_return;
    }
}

void Remote::TetheringManager1RemoteManagerShutdown(TObject*, const std::string&)
{
    UpdateConnectionStatus();
}

void Remote::CheckConnectionTimerTimer()
{
    UpdateConnectionStatus();
}

void Remote::UpdateConnectionStatus()
{
    const std::vector<tether::TTetheringProfileInfo> profiles = TetheringManager1->RemoteProfiles().Snapshot();
    if (profiles.empty())
        view_.ShowConnectionStatus("Disconnected", "");
    else
        view_.ShowConnectionStatus("Connected", ViewerName(profiles[0].ManagerIdentifier));
}

}  // namespace remote
