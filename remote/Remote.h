#pragma once

// The remote control's logic, without widgets: it owns the tethering manager
// and application profile, the work queue, the remembered codes and the
// pairing round, and talks to its window through RemoteView. The window
// forwards each click and tick to it; the tethering components' events come
// to it straight. Main thread only.
//
// Every click (Connect included), every status update, every end of a
// discovery and every dialog the remote opens is a job of one ordered queue
// (RemoteWork), with an error sink each: a click's and a pairing step's
// errors are shown to the person, an update's and the link's are only logged
// (RemoteView::LogDebug). The timer's tick and a viewer's shutdown refresh
// the connection label at once. docs/architecture.md has the rules as a
// table.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "remote/PairingRound.h"
#include "remote/RemoteView.h"
#include "remote/RemoteWorkQueue.h"
#include "remote/ViewerCodes.h"
#include "remote/ViewerRequests.h"
#include "tether/TetheringAppProfile.h"
#include "tether/TetheringManager.h"

namespace remote {

class Remote {
public:
    // Creates the tethering components with their settings and reads the
    // codes remembered in the config file (raises ETetheringException naming
    // a refused file). `requests`: how requests reach the viewer's profile;
    // by default the application profile's own.
    explicit Remote(RemoteView& view, std::unique_ptr<ViewerRequests> requests = nullptr);
    // Ends every job first, then destroys the profile and the manager (which
    // announces the shutdown).
    ~Remote();
    Remote(const Remote&) = delete;
    Remote& operator=(const Remote&) = delete;

    // From the window.
    void FormShow();
    void ConnectButtonClick();
    void CheckConnectionTimerTimer();
    void Click(Command control);

    // The tethering components' events.
    void TetheringManager1EndManagersDiscovery(TObject* Sender,
                                               const tether::TTetheringManagerInfoList& ARemoteManagers);
    void TetheringManager1EndProfilesDiscovery(TObject* Sender,
                                               const tether::TTetheringProfileInfoList& ARemoteProfiles);
    void TetheringManager1RemoteManagerShutdown(TObject* Sender, const std::string& AManagerIdentifier);
    void TetheringManager1PairedToRemote(TObject* Sender, const tether::TTetheringManagerInfo& AManagerInfo);
    void TetheringManager1AuthErrorFromRemote(TObject* Sender, const tether::TTetheringManagerInfo& AManagerInfo);
    void TetheringManager1PairingFailed(TObject* Sender, const tether::TTetheringManagerInfo& AManagerInfo,
                                        const tether::TPairingFailure& AFailure);
    void TetheringManager1Error(TObject* Sender, const std::string& AError);
    void TetheringAppProfile1ResourceUpdated(TObject* Sender, tether::TRemoteResource* AResource);
    void TetheringAppProfile1AcceptResource(TObject* Sender, const std::string& AProfileId,
                                            tether::TCustomRemoteItem* AResource, bool& AcceptResource);

    // The name a viewer answered with, by its manager identifier (empty when
    // not known): also a viewer that is gone since the latest search.
    std::string ViewerName(const std::string& managerIdentifier) const;

    std::unique_ptr<tether::TTetheringManager> TetheringManager1;
    std::unique_ptr<tether::TTetheringAppProfile> TetheringAppProfile1;
    // The pairing codes the remote knows, by viewer.
    std::unique_ptr<ViewerCodes> KnownCodes;
    RemoteWorkQueue RemoteWork;

private:
    void WireEvents();

    // Viewer link (ViewerLink.cpp).
    RemoteJob ConnectJob();
    RemoteJob LinkViewerProfile();
    // Writes the connection state from the remote-profile list.
    void UpdateConnectionStatus();

    // Pairing (Pairing.cpp): carries out the round's decisions to an event,
    // once the tethering event has returned.
    RemoteJob PairingStep(std::function<PairingDecisions()> event);
    PairingDecisions CarryOut(const PairingDecision& decision);

    // Commands (RemoteCommands.cpp).
    RemoteJob CommandJob(Command control, std::optional<bool> clickedState);
    // Sends the action to entry 0 of the remote-profile list (an empty list
    // raises its index error at once); awaiting it waits for the reply.
    ViewerReply<bool> SendRemoteAction(const std::string& AnActionName);

    // Status feedback (StatusFeedback.cpp).
    RemoteJob StatusFeedback(ColonListItems imageList);
    // Sends the settings fetch of an update; the update waits for it a while.
    ViewerReplyWithin<tether::TRemoteResource*> FetchSettings();
    void ApplyViewerSettings(const tether::TRemoteResource& settings);

    // Error sinks: shown to the person, or only logged.
    RemoteWorkQueue::ErrorSink ShowErrors();
    RemoteWorkQueue::ErrorSink LogErrors(std::string what);

    RemoteView& view_;
    std::unique_ptr<ViewerRequests> requests_;
    PairingRound pairing_;
    bool toldCodeNotSaved_ = false;
    // The names of the managers that answered the latest search.
    std::map<std::string, std::string> names_;
};

}  // namespace remote
