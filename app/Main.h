#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QSize>
#include <QTimer>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "DeferredDisabledLook.h"
#include "FocusKeeper.h"
#include "PluginFoldersSetAside.h"
#include "remote/Remote.h"
#include "remote/RemoteView.h"
#include "ui_Main.h"

// The main window: every component of resources/Main.ui is a member under
// its own name (ConnectionStatusLabel, ConnectButton, Memo1, ...). It is the
// remote's view: the remote's logic (Controller, remote/Remote.h) switches
// and reads the controls through it, and every click and tick goes to the
// controller through its handler here, one line each.
class TMainForm : public QMainWindow, public Ui::TMainForm, public remote::RemoteView {
    Q_OBJECT

public:
    // Size limits of the whole window, title bar, menu bar and frame
    // included, where the screen has room for them.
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

    // Viewer link.
    void ConnectButtonClick(QObject* Sender);
    void CheckConnectionTimerTimer(QObject* Sender);

    // Remote commands: each sends its action to the viewer while the label
    // reads "Connected".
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

    // The viewer is believed to show full screen.
    bool FullScreenVisible = false;

    // The status timer: not a control; it lives as long as the window.
    QTimer* CheckConnectionTimer = nullptr;
    // The remote's logic: the tethering manager and profile, the work queue,
    // the remembered codes and the pairing round.
    std::unique_ptr<remote::Remote> Controller;

    // remote::RemoteView
    std::string ConnectionStatus() const override;
    void ShowConnectionStatus(const std::string& status, const std::string& linkedViewer) override;
    void ShowSearching(bool searching) override;
    void StartStatusTimer() override;
    void After(std::chrono::milliseconds delay, std::function<void()> call) override;
    bool Enabled(remote::Command control) const override;
    void SetCommandGroupEnabled(bool enabled) override;
    void SetRotateButtonsEnabled(bool enabled) override;
    void SetSlideShowShowing(bool showing) override;
    void SetToggleText(const std::string& text) override;
    void ShowImageList(const remote::ColonListItems& items) override;
    bool SettingValue(remote::Setting field) const override;
    void SetSettingValue(remote::Setting field, bool value) override;
    std::string DecimalSeparator() const override;
    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    std::optional<std::string> AskForCode(const std::string& reason, const std::string& viewerName) override;
    void LogDebug(const std::string& line) override;

signals:
    // The window's first paint began; start-up goes on from here.
    void FirstPainted();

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
    // The command panel, whose look is opaque, paints no parent behind it.
    void MarkPanelOpaque();
    // Keeps the order group's one tab stop on its selected radio button.
    void KeepOrderTabStopOnSelection();
    // Connects every control, menu and timer event to its handler through
    // the handler guard.
    void WireHandlers();
    // The control of a command or a setting.
    QAbstractButton* ControlOf(remote::Command control) const;
    // The remote's boxes belong to this window and wait until no other
    // modal window is open (the About window, the pairing-code dialog).
    void WaitForOtherModalWindows();

    // Translates the whole-window limits into limits of the window's own
    // geometry, using the frame margins the window manager draws (none
    // before the window is shown), within the screen's available area.
    void ApplySizeLimits();
    // Where the fixed-size content is wider than the window can be, it
    // scrolls inside the window instead of being cut off.
    void ScrollContentThatDoesNotFit();
    // Centred in the screen's available area, title bar inside it.
    void PlaceInWorkArea();
    // What the window manager's frame adds around the window's own geometry.
    QMargins FrameMargins() const;

    // Each command's control, by the command's number (ControlOf).
    mutable std::array<QAbstractButton*, static_cast<std::size_t>(remote::Command::ToggleFullScreen) + 1>
        commandControls_{};
    // The focus of the command controls while commands switch them off.
    FocusKeeper focus_;
    // The command group's greyed look, painted only for a slow reply.
    DeferredDisabledLook commandLook_;
    QMargins appliedFrameMargins_;
    // Qt's plug-in folders, set aside from the controls' making to the first
    // frame: nothing on the way reads other than PNG files.
    std::optional<PluginFoldersSetAside> pluginFoldersAside_;
    bool placed_ = false;
    bool painted_ = false;
};

// The main window of the running program (null before start-up creates it).
extern TMainForm* MainForm;
