#pragma once

// What the remote asks of its window: the controls it switches and reads,
// the lines it shows, and the person it talks to. The window implements it
// (TMainForm); tests give a fake. Every call comes on the main thread.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "ViewerContract.h"
#include "remote/ColonList.h"

namespace remote {

// The command controls, one per row of the command table.
enum class Command {
    AutoChangeImage,
    Turn,
    Random,
    Shuffle,
    Reverse,
    MarkImage,
    NextImage,
    PreviousImage,
    StartSlideShow,
    StopSlideShow,
    RotateBackToOriginal,
    RotateCCW,
    RotateCW,
    ToggleFullScreen,
};

// The fields of the viewer's settings record (contract::SettingsField) are
// kept by the window: the check box, the four radio buttons, the full-screen
// flag.
using Setting = contract::SettingsField;

class RemoteView {
public:
    virtual ~RemoteView() = default;

    // The header label: the connection state, and the viewer it links to
    // (empty: none, or its name is not known).
    virtual std::string ConnectionStatus() const = 0;
    virtual void ShowConnectionStatus(const std::string& status, const std::string& linkedViewer) = 0;
    // The Connect button while a search for the viewer runs.
    virtual void ShowSearching(bool searching) = 0;
    // Starts the status timer; a running timer keeps its period.
    virtual void StartStatusTimer() = 0;
    // Calls `call` on the main thread once `delay` has passed, unless the
    // window is gone by then.
    virtual void After(std::chrono::milliseconds delay, std::function<void()> call) = 0;

    // Whether the control can be clicked (its own state and its panel's).
    virtual bool Enabled(Command control) const = 0;
    // ImageControlPanel and the three rotate buttons, in this order.
    virtual void SetCommandGroupEnabled(bool enabled) = 0;
    virtual void SetRotateButtonsEnabled(bool enabled) = 0;
    // Showing: Start off, then Stop on; Stopped: Start on, then Stop off.
    virtual void SetSlideShowShowing(bool showing) = 0;
    virtual void SetToggleText(const std::string& text) = 0;
    // Memo1: one line per item, then LeftOutLine when items were left out,
    // in one update.
    virtual void ShowImageList(const ColonListItems& items) = 0;
    // A setting's control (checked state set without a click) or the flag.
    virtual bool SettingValue(Setting field) const = 0;
    virtual void SetSettingValue(Setting field, bool value) = 0;
    // The decimal separator of the person's locale settings.
    virtual std::string DecimalSeparator() const = 0;

    // Talking to the person; each returns once it was answered.
    virtual void ShowMessage(const std::string& text) = 0;
    virtual void ShowError(const std::string& text) = 0;
    // The code of the viewer named `viewerName` (may be empty); `reason`
    // says why it is asked again (empty the first time). None: cancelled.
    virtual std::optional<std::string> AskForCode(const std::string& reason, const std::string& viewerName) = 0;
    // An error that nobody is shown (an update's, the link's), for whoever
    // looks into the remote's workings.
    virtual void LogDebug(const std::string& line) = 0;
};

}  // namespace remote
