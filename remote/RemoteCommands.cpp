// The remote commands: each command control sends one named action to the
// viewer's profile, entry 0 of the remote-profile list, while the label reads
// exactly "Connected". The table below says which action each control sends
// and which shape of button changes goes with it. Each click is one job of
// the remote's work queue: the steps before the send run when its turn comes,
// the steps after it when the viewer's reply is back.

#include <QAbstractButton>
#include <QScopeGuard>
#include <stdexcept>
#include <string>

#include "ErrorDisplay.h"
#include "HandlerGuard.h"
#include "Main.h"

namespace {

using Handler = void (TMainForm::*)(QObject*);

// What a command changes besides sending its action.
enum class Shape {
    Send,     // nothing
    Confirm,  // after the send: the mark-image confirmation
    Step,     // command group off for the send; the slide show to Showing before it
    Rotate,   // command group off for the send
    Stop,     // after the send: the slide show to Stopped, the rotate buttons off
    Toggle,   // the full-screen flag chooses the action; after the send: flag and text flipped
};

struct Command {
    const char* Control;  // objectName of the control whose click runs it
    Handler OnClick;
    const char* Action;
    Shape Kind;
};

const Command kCommands[] = {
    {"AutoChangeImageItemCheckBox", &TMainForm::AutoChangeImageItemCheckBoxClick, "Auto2", Shape::Send},
    {"TurnRadioButton", &TMainForm::TurnRadioButtonClick, "TurnChangeSet2", Shape::Send},
    {"RandomRadioButton", &TMainForm::RandomRadioButtonClick, "RandomChangeSet2", Shape::Send},
    {"ShuffleRadioButton", &TMainForm::ShuffleRadioButtonClick, "ShuffleChangeSet2", Shape::Send},
    {"ReverseRadioButton", &TMainForm::ReverseRadioButtonClick, "ReverseChangeSet2", Shape::Send},
    {"MarkImageButton", &TMainForm::MarkImageButtonClick, "MarkImage", Shape::Confirm},
    {"NextImageButton", &TMainForm::NextImageButtonClick, "NextImage", Shape::Step},
    {"PreviousImageButton", &TMainForm::PreviousImageButtonClick, "PreviousImage", Shape::Step},
    {"StartSlideShowButton", &TMainForm::StartSlideShowButtonClick, "StartShow", Shape::Step},
    {"StopSlideShowButton", &TMainForm::StopSlideShowButtonClick, "StopShow", Shape::Stop},
    {"RotateBackToOriginalButton", &TMainForm::RotateBackToOriginalButtonClick, "RotateZero", Shape::Rotate},
    {"RotateCCWButton", &TMainForm::RotateCCWButtonClick, "RotateCCW", Shape::Rotate},
    {"RotateCWButton", &TMainForm::RotateCWButtonClick, "RotateCW", Shape::Rotate},
    {"ToggleFullScreenButton", &TMainForm::ToggleFullScreenButtonClick, "FullScreenView", Shape::Toggle},
};

constexpr const char* kNormalViewAction = "NormalView";
constexpr const char* kFullScreenText = "F&ull Screen View";
constexpr const char* kNormalViewText = "&Normal View";
constexpr const char* kMarkImageConfirmation = "Image added to Custom Show List";

const Command& CommandOf(Handler handler)
{
    for (const Command& command : kCommands)
        if (command.OnClick == handler)
            return command;
    throw std::logic_error("A click handler has no row in the command table.");
}

}  // namespace

void TMainForm::WireRemoteCommands()
{
    for (const Command& command : kCommands) {
        auto* control = findChild<QAbstractButton*>(command.Control);
        if (control == nullptr)
            throw std::logic_error(std::string("The main window has no control named ") + command.Control + ".");
        ConnectGuarded(control, &QAbstractButton::clicked, this, command.OnClick);
    }
}

// Click handlers: the table gives each its action and shape.
// clang-format off
void TMainForm::AutoChangeImageItemCheckBoxClick(QObject*) { RunCommand(&TMainForm::AutoChangeImageItemCheckBoxClick); }
void TMainForm::TurnRadioButtonClick(QObject*) { RunCommand(&TMainForm::TurnRadioButtonClick); }
void TMainForm::RandomRadioButtonClick(QObject*) { RunCommand(&TMainForm::RandomRadioButtonClick); }
void TMainForm::ShuffleRadioButtonClick(QObject*) { RunCommand(&TMainForm::ShuffleRadioButtonClick); }
void TMainForm::ReverseRadioButtonClick(QObject*) { RunCommand(&TMainForm::ReverseRadioButtonClick); }
void TMainForm::MarkImageButtonClick(QObject*) { RunCommand(&TMainForm::MarkImageButtonClick); }
void TMainForm::NextImageButtonClick(QObject*) { RunCommand(&TMainForm::NextImageButtonClick); }
void TMainForm::PreviousImageButtonClick(QObject*) { RunCommand(&TMainForm::PreviousImageButtonClick); }
void TMainForm::StartSlideShowButtonClick(QObject*) { RunCommand(&TMainForm::StartSlideShowButtonClick); }
void TMainForm::StopSlideShowButtonClick(QObject*) { RunCommand(&TMainForm::StopSlideShowButtonClick); }
void TMainForm::RotateBackToOriginalButtonClick(QObject*) { RunCommand(&TMainForm::RotateBackToOriginalButtonClick); }
void TMainForm::RotateCCWButtonClick(QObject*) { RunCommand(&TMainForm::RotateCCWButtonClick); }
void TMainForm::RotateCWButtonClick(QObject*) { RunCommand(&TMainForm::RotateCWButtonClick); }
void TMainForm::ToggleFullScreenButtonClick(QObject*) { RunCommand(&TMainForm::ToggleFullScreenButtonClick); }
// clang-format on

void TMainForm::RunCommand(Handler handler)
{
    // The command waits its turn behind the remote's running work; what its
    // job raises reaches the error display, as from any handler.
    RemoteWork.Post(CommandJob(handler),
                    [](std::exception_ptr error) { RunGuarded([&] { std::rethrow_exception(error); }); });
}

remote::RemoteJob TMainForm::CommandJob(Handler handler)
{
    const Command& command = CommandOf(handler);
    // A click that waited its turn counts only when its control can still be
    // clicked: a job before it may have disabled it.
    const auto* control = findChild<const QAbstractButton*>(command.Control);
    if (control == nullptr || !control->isEnabled())
        co_return;
    // The connection gate: the label's whole text, letter case included.
    if (ConnectionStatusLabel->text() != QLatin1String("Connected"))
        co_return;

    switch (command.Kind) {
        case Shape::Send:
            co_await SendRemoteAction(command.Action);
            co_return;
        case Shape::Confirm:
            co_await SendRemoteAction(command.Action);
            ShowMessage(kMarkImageConfirmation);
            co_return;
        case Shape::Step:
        case Shape::Rotate: {
            SetCommandGroupEnabled(false);
            // Enabled again on every way out, an error from the send included.
            const auto enableAgain = qScopeGuard([this] { SetCommandGroupEnabled(true); });
            if (command.Kind == Shape::Step)
                SetSlideShowShowing(true);  // kept when the send fails
            co_await SendRemoteAction(command.Action);
            co_return;
        }
        case Shape::Stop:
            co_await SendRemoteAction(command.Action);
            SetSlideShowShowing(false);
            SetRotateButtonsEnabled(false);
            co_return;
        case Shape::Toggle: {
            const bool toFullScreen = !FullScreenVisible;
            co_await SendRemoteAction(toFullScreen ? command.Action : kNormalViewAction);
            FullScreenVisible = toFullScreen;
            ToggleFullScreenButton->setText(toFullScreen ? kNormalViewText : kFullScreenText);
            co_return;
        }
    }
}

remote::ViewerReply<bool> TMainForm::SendRemoteAction(const std::string& AnActionName)
{
    // Entry 0, whatever it holds; an empty list raises its index error.
    const tether::TTetheringProfileInfo viewerProfile = TetheringManager1->RemoteProfiles()[0];
    return remote::ViewerReply<bool>([this, viewerProfile, AnActionName](tether::TRequestCompletion<bool> done) {
        TetheringAppProfile1->RunRemoteActionAsync(viewerProfile, AnActionName, std::move(done));
    });
}

void TMainForm::SetCommandGroupEnabled(bool enabled)
{
    ImageControlPanel->setEnabled(enabled);
    SetRotateButtonsEnabled(enabled);
}

void TMainForm::SetRotateButtonsEnabled(bool enabled)
{
    RotateCWButton->setEnabled(enabled);
    RotateCCWButton->setEnabled(enabled);
    RotateBackToOriginalButton->setEnabled(enabled);
}

void TMainForm::SetSlideShowShowing(bool showing)
{
    StartSlideShowButton->setEnabled(!showing);
    StopSlideShowButton->setEnabled(showing);
}
