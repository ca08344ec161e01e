// The viewer link: finds the viewer, pairs with its manager, connects to its
// profile, subscribes to its image list and keeps the connection label in
// step with the remote-profile list.
//
// Pairing gives each viewer its own code (ViewerCodes): a search that ends
// starts a round over the viewers that answered, those whose code is known
// first. A code the viewer refuses makes the remote try one more viewer
// that answered, then ask the user at once. Dialogs and messages wait until
// the tethering event that calls for them has returned.
//
// The tethering handlers catch nothing: an error that leaves one goes back
// to the framework's thread, which drops it; the end of a profile discovery
// runs as a job of the remote's work queue, which drops its errors likewise. The timer and the Connect button
// are entries from the event loop and pass the application's handler guard.

#include "HandlerGuard.h"
#include "Main.h"
#include "PairingCodeDialog.h"
#include "ViewerIdentity.h"
#include "tether/PairingCodeFile.h"
#include "tether/TetheringSettings.h"

namespace {

const QString kNoViewerFound = QStringLiteral(
    "No viewer was found on the network. Check that the viewer runs and that both are on the same network.");
const QString kCodeRefused = QStringLiteral("The viewer refused the pairing code.");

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

void TMainForm::CreateViewerLink()
{
    CheckConnectionTimer = new QTimer(this);
    CheckConnectionTimer->setObjectName("CheckConnectionTimer");
    CheckConnectionTimer->setInterval(remote::ConnectionCheckIntervalMs);

    TetheringManager1 = std::make_unique<tether::TTetheringManager>();
    TetheringManager1->SetText(remote::ViewerManagerText);
    // Each pairing first gives the manager that viewer's code. Until then it
    // listens with TETHER_PASSWORD, or with a code nobody knows.
    const std::string everyViewer = tether::ProcessTetheringSettings().Password;
    TetheringManager1->SetPassword(everyViewer.empty() ? tether::GeneratePairingCode() : everyViewer);
    TetheringManager1->SetAllowedAdapters(remote::NetworkAdapters);
    KnownCodes = std::make_unique<remote::ViewerCodes>(ConfigPathOrNone(), everyViewer);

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
    TetheringManager1->OnPairedToRemote = [this](TObject* sender, const tether::TTetheringManagerInfo& info) {
        TetheringManager1PairedToRemote(sender, info);
    };
    TetheringManager1->OnAuthErrorFromRemote = [this](TObject* sender, const tether::TTetheringManagerInfo& info) {
        TetheringManager1AuthErrorFromRemote(sender, info);
    };
    TetheringManager1->OnError = [this](TObject* sender, const std::string& error) {
        TetheringManager1Error(sender, error);
    };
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
    pairing_ = {};  // the round of an earlier search ends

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
    std::vector<tether::TTetheringManagerInfo> viewers =
        KnownCodes->ViewersToTry(ARemoteManagers, remote::ViewerManagerText);
    if (viewers.empty()) {
        RunSoon([] { ShowApplicationError(kNoViewerFound); });
        return;
    }
    pairing_ = {};
    pairing_.Viewers = std::move(viewers);
    pairing_.Number = ++pairingRounds_;
    PairWithCurrentViewer({});
}

void TMainForm::PairWithCurrentViewer(const QString& reason)
{
    const tether::TTetheringManagerInfo& viewer = pairing_.Viewers[pairing_.Current];
    std::optional<std::string> code = KnownCodes->For(viewer.ManagerIdentifier);
    if (!code && !pairing_.Entered.empty())
        code = pairing_.Entered;
    if (!code) {
        RunSoon([this, round = pairing_.Number, reason] { AskForPairingCode(round, reason); });
        return;
    }
    pairing_.Code = *code;
    TetheringManager1->SetPassword(*code);
    TetheringManager1->PairManager(viewer);
}

void TMainForm::AskForPairingCode(int round, const QString& reason)
{
    if (round != pairing_.Number || !pairing_.Active())
        return;
    const QString name = QString::fromStdString(pairing_.Viewers[pairing_.Current].ManagerName);
    const std::optional<std::string> code = TPairingCodeDialog::Ask(this, reason, name);
    if (round != pairing_.Number)
        return;  // Connect was pressed meanwhile
    if (!code) {
        pairing_ = {};
        return;
    }
    pairing_.Entered = *code;
    PairWithCurrentViewer({});
}

void TMainForm::RunSoon(std::function<void()> work)
{
    QMetaObject::invokeMethod(
        this, [work = std::move(work)] { RunGuarded(work); }, Qt::QueuedConnection);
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

void TMainForm::TetheringManager1PairedToRemote(TObject*, const tether::TTetheringManagerInfo& AManagerInfo)
{
    if (!pairing_.Active() || AManagerInfo.ManagerIdentifier != pairing_.Viewers[pairing_.Current].ManagerIdentifier)
        return;
    const std::string problem = KnownCodes->Paired(AManagerInfo.ManagerIdentifier, pairing_.Code);
    pairing_ = {};
    if (problem.empty() || toldCodeNotSaved_)
        return;
    toldCodeNotSaved_ = true;  // once a run
    RunSoon([problem] {
        ShowApplicationError(QStringLiteral("The pairing code could not be saved: %1. Tavlore uses it until it "
                                            "ends and will ask for it again next time.")
                                 .arg(QString::fromStdString(problem)));
    });
}

void TMainForm::TetheringManager1AuthErrorFromRemote(TObject*, const tether::TTetheringManagerInfo& AManagerInfo)
{
    if (!pairing_.Active() || AManagerInfo.ManagerIdentifier != pairing_.Viewers[pairing_.Current].ManagerIdentifier)
        return;
    KnownCodes->Refused(AManagerInfo.ManagerIdentifier);
    // One more viewer that answered, when there is a code to try on it: each
    // proof sent to a stranger is a guess it can check.
    const std::size_t next = pairing_.Current + 1;
    if (!pairing_.TriedAnother && next < pairing_.Viewers.size() &&
        (KnownCodes->Knows(pairing_.Viewers[next].ManagerIdentifier) || !pairing_.Entered.empty())) {
        pairing_.TriedAnother = true;
        pairing_.Current = next;
        PairWithCurrentViewer({});
        return;
    }
    // Then the user, at once, for the first viewer whose code is not known.
    pairing_.TriedAnother = false;
    pairing_.Entered.clear();
    pairing_.Current = 0;
    while (KnownCodes->Knows(pairing_.Viewers[pairing_.Current].ManagerIdentifier))
        ++pairing_.Current;  // stops at the latest refusal at the latest
    PairWithCurrentViewer(kCodeRefused);
}

void TMainForm::TetheringManager1Error(TObject*, const std::string& AError)
{
    // Only a pairing that the user started is told: the viewer could not be
    // reached, or the remote stopped sending proofs of the code for now.
    // The round ends, so no dialog of it opens after the message.
    if (!pairing_.Active())
        return;
    pairing_ = {};
    RunSoon([error = QString::fromStdString(AError)] { ShowApplicationError(error); });
}

void TMainForm::CheckConnectionTimerTimer(QObject*)
{
    UpdateConnectionStatus();
}

void TMainForm::UpdateConnectionStatus()
{
    ConnectionStatusLabel->setText(TetheringManager1->RemoteProfiles().Count() > 0 ? "Connected" : "Disconnected");
}
