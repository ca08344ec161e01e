// The remote commands: each command control sends one named action to the
// viewer's profile, entry 0 of the remote-profile list, while the label reads
// exactly "Connected". The table below says which action each control sends
// and which shape of button changes goes with it. Each click is one job of
// the remote's work queue: the steps before the send run when its turn comes,
// the steps after it when the viewer's reply is back.

#include <stdexcept>
#include <string>

#include "ViewerContract.h"
#include "remote/Remote.h"

namespace remote {

namespace {

// What a command changes besides sending its action.
enum class Shape {
    Send,     // nothing
    Option,   // the state the click gave its control is applied again when its turn comes
    Confirm,  // after the send: the mark-image confirmation
    Step,     // command group off for the send; the slide show to Showing before it
    Rotate,   // command group off for the send
    Stop,     // after the send: the slide show to Stopped, the rotate buttons off
    Toggle,   // the full-screen flag chooses the action; after the send: flag and text flipped
};

using contract::Action;

struct CommandRow {
    Command Control;
    Action Sends;  // the toggle's while the flag is false
    Shape Kind;
    Setting Field = Setting::FullScreen;  // Option and Toggle: the setting the control shows
};

const CommandRow kCommands[] = {
    {Command::AutoChangeImage, Action::Auto2, Shape::Option, Setting::AutoChange},
    {Command::Turn, Action::TurnChangeSet2, Shape::Option, Setting::Turn},
    {Command::Random, Action::RandomChangeSet2, Shape::Option, Setting::Random},
    {Command::Shuffle, Action::ShuffleChangeSet2, Shape::Option, Setting::Shuffle},
    {Command::Reverse, Action::ReverseChangeSet2, Shape::Option, Setting::Reverse},
    {Command::MarkImage, Action::MarkImage, Shape::Confirm},
    {Command::NextImage, Action::NextImage, Shape::Step},
    {Command::PreviousImage, Action::PreviousImage, Shape::Step},
    {Command::StartSlideShow, Action::StartShow, Shape::Step},
    {Command::StopSlideShow, Action::StopShow, Shape::Stop},
    {Command::RotateBackToOriginal, Action::RotateZero, Shape::Rotate},
    {Command::RotateCCW, Action::RotateCCW, Shape::Rotate},
    {Command::RotateCW, Action::RotateCW, Shape::Rotate},
    {Command::ToggleFullScreen, Action::FullScreenView, Shape::Toggle, Setting::FullScreen},
};

constexpr Action kToggleActionWhileFullScreen = Action::NormalView;
constexpr const char* kFullScreenText = "F&ull Screen View";
constexpr const char* kNormalViewText = "&Normal View";
constexpr const char* kMarkImageConfirmation = "Image added to Custom Show List";

const CommandRow& RowOf(Command control)
{
    for (const CommandRow& row : kCommands)
        if (row.Control == control)
            return row;
    throw std::logic_error("A command control has no row in the command table.");
}

}  // namespace

void Remote::Click(Command control)
{
    // The check box and a radio button carry the state the click gave them:
    // an update that runs before their turn may have changed it.
    const CommandRow& row = RowOf(control);
    const std::optional<bool> clickedState =
        row.Kind == Shape::Option ? std::optional<bool>(view_.SettingValue(row.Field)) : std::nullopt;
    RemoteWork.Post(CommandJob(control, clickedState), ShowErrors());
}

RemoteJob Remote::CommandJob(Command control, std::optional<bool> clickedState)
{
    const CommandRow& command = RowOf(control);
    // A click that waited its turn counts only when its control can still be
    // clicked: a job before it may have disabled it.
    if (!view_.Enabled(control))
        co_return;
    // The connection gate: the label's whole text, letter case included.
    if (view_.ConnectionStatus() != "Connected")
        co_return;

    switch (command.Kind) {
        case Shape::Send:
            co_await SendRemoteAction(contract::NameOf(command.Sends));
            co_return;
        case Shape::Option:
            if (clickedState)
                view_.SetSettingValue(command.Field, *clickedState);
            co_await SendRemoteAction(contract::NameOf(command.Sends));
            co_return;
        case Shape::Confirm:
            co_await SendRemoteAction(contract::NameOf(command.Sends));
            view_.ShowMessage(kMarkImageConfirmation);
            co_return;
        case Shape::Step:
        case Shape::Rotate: {
            view_.SetCommandGroupEnabled(false);
            // Enabled again on every way out, an error from the send included
            // and the job ended by Clear.
            struct EnableAgain {
                RemoteView& View;
                ~EnableAgain() { View.SetCommandGroupEnabled(true); }
            } enableAgain{view_};
            if (command.Kind == Shape::Step)
                view_.SetSlideShowShowing(true);  // kept when the send fails
            co_await SendRemoteAction(contract::NameOf(command.Sends));
            co_return;
        }
        case Shape::Stop:
            co_await SendRemoteAction(contract::NameOf(command.Sends));
            view_.SetSlideShowShowing(false);
            view_.SetRotateButtonsEnabled(false);
            co_return;
        case Shape::Toggle: {
            const bool toFullScreen = !view_.SettingValue(command.Field);
            co_await SendRemoteAction(contract::NameOf(toFullScreen ? command.Sends : kToggleActionWhileFullScreen));
            view_.SetSettingValue(command.Field, toFullScreen);
            view_.SetToggleText(toFullScreen ? kNormalViewText : kFullScreenText);
            co_return;
        }
    }
}

ViewerReply<bool> Remote::SendRemoteAction(const std::string& AnActionName)
{
    // Entry 0, whatever it holds; an empty list raises its index error.
    const tether::TTetheringProfileInfo viewerProfile = TetheringManager1->RemoteProfiles()[0];
    return ViewerReply<bool>([this, viewerProfile, AnActionName](tether::TRequestCompletion<bool> done) {
        requests_->RunAction(viewerProfile, AnActionName, std::move(done));
    });
}

}  // namespace remote
