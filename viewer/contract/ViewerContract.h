#pragma once

// What the remote and the viewers agree on: the identity texts by which they
// find each other, the viewer profile's group, its two resources, the fifteen
// actions it publishes and the order of the six fields of its settings text.
// Every name is used exactly as written here.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace contract {

// Both sides advertise these texts; each recognises the other by them.
inline constexpr char kManagerText[] = "07792bbf-c9f8-8816-d33b-3e07343c1b1d";
inline constexpr char kProfileText[] = "9ba378c1-fcff-7559-3edc-6122eaa29f27";
inline constexpr char kProfileGroup[] = "BasicActions";

// The viewer's resources: the current, previous and next images (the remote
// subscribes to it), and the settings (fetched on every image-list update).
inline constexpr char kImageListResource[] = "CurrentPrevNextImageListOkToSent";
inline constexpr char kSettingsResource[] = "SendMySettings";
// Small pictures of the current, previous and next image for the web remote
// (MessagePack [[name, JPEG or nil] for each, in that order]); the desktop
// remote does not read it.
inline constexpr char kPreviewsResource[] = "PreviewImages";

// The actions the viewer publishes, in the order of kActionNames.
enum class Action {
    Auto2,              // automatic image change on or off
    TurnChangeSet2,     // the show's order: turn
    RandomChangeSet2,   // random
    ShuffleChangeSet2,  // shuffle
    ReverseChangeSet2,  // reverse
    MarkImage,          // the current image onto the custom show list
    NextImage,
    PreviousImage,
    StartShow,
    StopShow,
    RotateZero,  // the current image back to its original orientation
    RotateCCW,   // a quarter turn counter-clockwise
    RotateCW,    // a quarter turn clockwise
    FullScreenView,
    NormalView,
};

inline constexpr std::array<const char*, 15> kActionNames = {
    "Auto2",      "TurnChangeSet2", "RandomChangeSet2", "ShuffleChangeSet2", "ReverseChangeSet2",
    "MarkImage",  "NextImage",      "PreviousImage",    "StartShow",         "StopShow",
    "RotateZero", "RotateCCW",      "RotateCW",         "FullScreenView",    "NormalView",
};

// Every action, in the order of kActionNames.
inline constexpr std::array<Action, kActionNames.size()> kActions = [] {
    std::array<Action, kActionNames.size()> actions{};
    for (std::size_t i = 0; i < actions.size(); ++i)
        actions[i] = static_cast<Action>(i);
    return actions;
}();

constexpr const char* NameOf(Action action)
{
    return kActionNames[static_cast<std::size_t>(action)];
}

// The action of that exact name, letter case included.
constexpr std::optional<Action> ActionNamed(std::string_view name)
{
    for (Action action : kActions)
        if (name == NameOf(action))
            return action;
    return std::nullopt;
}

// The fields of the settings text, in their order: each "True" or "False".
enum class SettingsField {
    AutoChange,  // automatic image change
    Turn,        // the show's order: the viewer sets one of these four
    Random,
    Shuffle,
    Reverse,
    FullScreen,  // the viewer shows full screen
};

inline constexpr std::array<SettingsField, 6> kSettingsFields = {
    SettingsField::AutoChange, SettingsField::Turn,    SettingsField::Random,
    SettingsField::Shuffle,    SettingsField::Reverse, SettingsField::FullScreen,
};

}  // namespace contract
