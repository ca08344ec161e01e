#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QSize>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ColonList.h"
#include "RemoteWorkQueue.h"
#include "ViewerCodes.h"
#include "tether/TetheringAppProfile.h"
#include "tether/TetheringManager.h"
#include "ui_Main.h"

// The main window: every component of resources/Main.ui is a member under
// its own name (ConnectionStatusLabel, ConnectButton, Memo1, ...), so the
// handlers address them as the window description names them.
class TMainForm : public QMainWindow, public Ui::TMainForm {
    Q_OBJECT

public:
    // Size limits of the whole window, title bar, menu bar and frame included.
    static constexpr QSize MinimumWindowSize{1100, 520};
    static constexpr QSize MaximumWindowSize{1150, 550};
    // Client area as designed: the area below the menu bar.
    static constexpr QSize DesignedClientSize{1100, 520};

    // Loading the window makes its style the style of the whole application.
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Window events: shown (not on restoring from minimized) and destroyed.
    void FormShow(QObject* Sender);
    void FormDestroy(QObject* Sender);

    // Menu commands.
    void FileExitClick(QObject* Sender);
    void HelpAboutClick(QObject* Sender);

signals:
    // The window's first paint began; start-up goes on from here.
    void FirstPainted();

public:
    // Viewer link (remote/ViewerLink.cpp).
    void ConnectButtonClick(QObject* Sender);
    void CheckConnectionTimerTimer(QObject* Sender);
    void TetheringManager1EndManagersDiscovery(TObject* Sender,
                                               const tether::TTetheringManagerInfoList& ARemoteManagers);
    void TetheringManager1EndProfilesDiscovery(TObject* Sender,
                                               const tether::TTetheringProfileInfoList& ARemoteProfiles);
    void TetheringManager1RemoteManagerShutdown(TObject* Sender, const std::string& AManagerIdentifier);
    void TetheringManager1PairedToRemote(TObject* Sender, const tether::TTetheringManagerInfo& AManagerInfo);
    void TetheringManager1AuthErrorFromRemote(TObject* Sender, const tether::TTetheringManagerInfo& AManagerInfo);
    void TetheringManager1Error(TObject* Sender, const std::string& AError);

    // Remote commands (remote/RemoteCommands.cpp): each sends its action to
    // the viewer while the label reads "Connected".
    void AutoChangeImageItemCheckBoxClick(QObject* Sender);
    void TurnRadioButtonClick(QObject* Sender);
    void RandomRadioButtonClick(QObject* Sender);
    void ShuffleRadioButtonClick(QObject* Sender);
    void ReverseRadioButtonClick(QObject* Sender);
    void MarkImageButtonClick(QObject* Sender);
    void NextImageButtonClick(QObject* Sender);
    void PreviousImageButtonClick(QObject* Sender);
    void StartSlideShowButtonClick(QObject* Sender);
    void StopSlideShowButtonClick(QObject* Sender);
    void RotateBackToOriginalButtonClick(QObject* Sender);
    void RotateCCWButtonClick(QObject* Sender);
    void RotateCWButtonClick(QObject* Sender);
    void ToggleFullScreenButtonClick(QObject* Sender);

    // Viewer status feedback (remote/StatusFeedback.cpp).
    void TetheringAppProfile1ResourceUpdated(TObject* Sender, tether::TRemoteResource* AResource);
    void TetheringAppProfile1AcceptResource(TObject* Sender, const std::string& AProfileId,
                                            tether::TCustomRemoteItem* AResource, bool& AcceptResource);

    // The viewer is believed to show full screen.
    bool FullScreenVisible = false;

    // Components that are not controls: the status timer and the tethering
    // manager with its application profile. They live as long as the window.
    QTimer* CheckConnectionTimer = nullptr;
    std::unique_ptr<tether::TTetheringManager> TetheringManager1;
    std::unique_ptr<tether::TTetheringAppProfile> TetheringAppProfile1;
    // The pairing codes the remote knows, by viewer (remote/ViewerCodes.h).
    std::unique_ptr<remote::ViewerCodes> KnownCodes;

    // The remote's work on the main thread, one job at a time: each command
    // click, each status update and the end of each profile discovery. Its
    // jobs wait for the viewer without holding the event loop.
    remote::RemoteWorkQueue RemoteWork;

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static void ApplyApplicationStyle();
    // Gives the icon-only tool buttons their symbols (drawn at build time).
    void ApplySymbols();
    // Connects every control, menu and timer event to its handler through the
    // handler guard. The remote-control handlers join here.
    void WireHandlers();

    // Viewer link (remote/ViewerLink.cpp): creates the timer and the tethering
    // components with their settings, wires their events, and destroys the
    // tethering components in order (profile first).
    void CreateViewerLink();
    void WireViewerLink();
    void DestroyViewerLink();
    // Writes the connection state from the remote-profile list.
    void UpdateConnectionStatus();
    // Pairing (remote/ViewerLink.cpp). One round per search: the viewers
    // that answered, known codes first; after a refusal one more viewer is
    // tried, then the user is asked at once.
    struct PairingRound {
        std::vector<tether::TTetheringManagerInfo> Viewers;
        std::size_t Current = 0;    // the viewer being paired with
        bool TriedAnother = false;  // one more viewer was tried after a refusal
        std::string Code;           // the code it was given
        std::string Entered;        // the code the user entered in this round
        int Number = 0;             // a dialog of an ended round pairs nothing
        bool Active() const { return Current < Viewers.size(); }
    };
    // Gives the current viewer of the round its code and pairs; without a
    // code, asks the user once the tethering event has returned.
    void PairWithCurrentViewer(const QString& reason);
    void AskForPairingCode(int round, const QString& reason);
    // Runs `work` from the event loop through the handler guard, after the
    // tethering event that asks for it has returned.
    void RunSoon(std::function<void()> work);
    PairingRound pairing_;
    int pairingRounds_ = 0;
    bool toldCodeNotSaved_ = false;
    // The end of a profile discovery as a job: connects to the viewer's
    // profile, subscribes to its image list and refreshes the label.
    remote::RemoteJob LinkViewerProfile();

    // Remote commands (remote/RemoteCommands.cpp).
    void WireRemoteCommands();
    // Queues the command whose click handler is `handler`; its job runs the
    // row of the command table.
    void RunCommand(void (TMainForm::*handler)(QObject*));
    remote::RemoteJob CommandJob(void (TMainForm::*handler)(QObject*));
    // Sends the action to entry 0 of the remote-profile list (an empty list
    // raises its index error at once); awaiting it waits for the viewer's
    // reply, which is discarded.
    remote::ViewerReply<bool> SendRemoteAction(const std::string& AnActionName);
    // ImageControlPanel and the three rotate buttons, in this order.
    void SetCommandGroupEnabled(bool enabled);
    void SetRotateButtonsEnabled(bool enabled);
    // Showing: Start off, Stop on; Stopped: Start on, Stop off.
    void SetSlideShowShowing(bool showing);

    // Viewer status feedback (remote/StatusFeedback.cpp).
    void WireStatusFeedback();
    remote::RemoteJob StatusFeedback(std::string imageListText);
    void ShowImageList(const remote::ColonListItems& items);
    void ApplyViewerSettings(const tether::TRemoteResource& settings);
    // Translates the whole-window limits into limits of the window's own
    // geometry, using the frame margins the window manager draws (none
    // before the window is shown).
    void ApplySizeLimits();
    // What the window manager's frame adds around the window's own geometry.
    QMargins FrameMargins() const;
    void CentreInWorkArea();

    QMargins appliedFrameMargins_;
    bool placed_ = false;
    bool painted_ = false;
};

// The main window of the running program (null before start-up creates it).
extern TMainForm* MainForm;
