// The viewer link: finds the viewer, pairs with its manager, connects to its
// profile, subscribes to its image list and keeps the connection label in
// step with the remote-profile list.
//
// The tethering handlers catch nothing: an error that leaves one goes back
// to the framework's thread, which drops it; the end of a profile discovery
// runs as a job of the remote's work queue, which drops its errors likewise. The timer and the Connect button
// are entries from the event loop and pass the application's handler guard.

#include "HandlerGuard.h"
#include "Main.h"
#include "PairingCodeDialog.h"
#include "ViewerIdentity.h"
#include "tether/TetheringSettings.h"

void TMainForm::CreateViewerLink()
{
    CheckConnectionTimer = new QTimer(this);
    CheckConnectionTimer->setObjectName("CheckConnectionTimer");
    CheckConnectionTimer->setInterval(remote::ConnectionCheckIntervalMs);

    TetheringManager1 = std::make_unique<tether::TTetheringManager>();
    TetheringManager1->SetText(remote::ViewerManagerText);
    // Without a configured pairing code the manager stays disabled until the
    // first Connect asks for the code.
    TetheringManager1->SetPassword(tether::ProcessTetheringSettings().Password);
    TetheringManager1->SetAllowedAdapters(remote::NetworkAdapters);

    TetheringAppProfile1 = std::make_unique<tether::TTetheringAppProfile>();
    TetheringAppProfile1->SetManager(TetheringManager1.get());
    TetheringAppProfile1->SetText(remote::ViewerProfileText);
    TetheringAppProfile1->SetGroup(remote::ProfileGroup);
}

void TMainForm::WireViewerLink()
{
    ConnectGuarded(ConnectButton, &QAbstractButton::clicked, this, &TMainForm::ConnectButtonClick);
    ConnectGuarded(CheckConnectionTimer, &QTimer::timeout, this, &TMainForm::CheckConnectionTimerTimer);

    TetheringManager1->OnEndManagersDiscovery = [this](TObject* sender,
                                                       const tether::TTetheringManagerInfoList& managers) {
        TetheringManager1EndManagersDiscovery(sender, managers);
    };
    TetheringManager1->OnEndProfilesDiscovery = [this](TObject* sender,
                                                       const tether::TTetheringProfileInfoList& profiles) {
        TetheringManager1EndProfilesDiscovery(sender, profiles);
    };
    TetheringManager1->OnRemoteManagerShutdown = [this](TObject* sender, const std::string& managerIdentifier) {
        TetheringManager1RemoteManagerShutdown(sender, managerIdentifier);
    };
    TetheringManager1->OnAuthErrorFromRemote = [this](TObject* sender, const tether::TTetheringManagerInfo& info) {
        TetheringManager1AuthErrorFromRemote(sender, info);
    };
}

bool TMainForm::EnsurePairingCode()
{
    if (TetheringManager1->HasPassword() && !pairingCodeRefused_)
        return true;
    const auto code =
        TPairingCodeDialog::Ask(this, pairingCodeRefused_ ? "The viewer refused the pairing code." : QString());
    if (!code)
        return false;
    tether::StorePairingCode(*code);
    TetheringManager1->SetPassword(*code);
    pairingCodeRefused_ = false;
    TetheringManager1->SetEnabled(true);  // nothing when it is already enabled
    return true;
}

void TMainForm::DestroyViewerLink()
{
    // The profile goes before the manager it belongs to; destroying the
    // manager announces its shutdown and stops listening.
    TetheringAppProfile1.reset();
    TetheringManager1.reset();
}

void TMainForm::ConnectButtonClick(QObject*)
{
    if (!EnsurePairingCode())
        return;  // cancelled: no search

    // Un-pair from the last entry to the first, reading the list afresh at
    // each step: every call removes the entry it was given.
    const int pairedCount = TetheringManager1->PairedManagers().Count();
    for (int i = pairedCount - 1; i >= 0; --i)
        TetheringManager1->UnPairManager(TetheringManager1->PairedManagers()[i]);

    TetheringManager1->DiscoverManagers("");

    // A running timer keeps its period.
    if (!CheckConnectionTimer->isActive())
        CheckConnectionTimer->start();
}

void TMainForm::TetheringManager1EndManagersDiscovery(TObject*,
                                                      const tether::TTetheringManagerInfoList& ARemoteManagers)
{
    for (int i = 0; i < ARemoteManagers.Count(); ++i) {
        const tether::TTetheringManagerInfo manager = ARemoteManagers[i];
        if (manager.ManagerText == remote::ViewerManagerText) {
            TetheringManager1->PairManager(manager);
            return;
        }
    }
}

void TMainForm::TetheringManager1EndProfilesDiscovery(TObject*, const tether::TTetheringProfileInfoList&)
{
    // A job of the remote's work queue, so the requests to the viewer do not
    // hold the window. Each run reads the whole list afresh, so one waiting
    // run stands for any number of later ends.
    RemoteWork.PostLatest("profiles discovery", LinkViewerProfile());
}

remote::RemoteJob TMainForm::LinkViewerProfile()
{
    // The whole remote-profile list is searched from entry 0, whichever
    // manager the discovery concerned; the list is read afresh for each entry.
    const tether::TTetheringProfileInfoList& profiles = TetheringManager1->RemoteProfiles();
    const int profileCount = profiles.Count();
    for (int i = 0; i < profileCount; ++i) {
        if (profiles[i].ProfileText != remote::ViewerProfileText)
            continue;
        const bool connected = co_await remote::ViewerReply<bool>([&](tether::TRequestCompletion<bool> done) {
            TetheringAppProfile1->ConnectAsync(profiles[i], std::move(done));
        });
        if (connected) {
            const tether::TTetheringProfileInfo viewerProfile = profiles[i];
            tether::TRemoteResource* imageList = co_await remote::ViewerReply<tether::TRemoteResource*>(
                [&](tether::TRequestCompletion<tether::TRemoteResource*> done) {
                    TetheringAppProfile1->GetRemoteResourceValueAsync(viewerProfile, remote::ImageListResourceName,
                                                                      std::move(done));
                });
            co_await remote::ViewerReply<bool>([&](tether::TRequestCompletion<bool> done) {
                TetheringAppProfile1->SubscribeToRemoteItemAsync(viewerProfile, imageList, std::move(done));
            });
        }
        UpdateConnectionStatus();
        co_return;
    }
}

void TMainForm::TetheringManager1RemoteManagerShutdown(TObject*, const std::string&)
{
    UpdateConnectionStatus();
}

void TMainForm::TetheringManager1AuthErrorFromRemote(TObject*, const tether::TTetheringManagerInfo&)
{
    pairingCodeRefused_ = true;  // the next Connect asks again
}

void TMainForm::CheckConnectionTimerTimer(QObject*)
{
    UpdateConnectionStatus();
}

void TMainForm::UpdateConnectionStatus()
{
    ConnectionStatusLabel->setText(TetheringManager1->RemoteProfiles().Count() > 0 ? "Connected" : "Disconnected");
}
