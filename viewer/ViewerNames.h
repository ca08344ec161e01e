#pragma once

#include <array>
#include <string_view>

namespace viewer {

// The names the remote relies on: its profile group, the two published
// resources and the fifteen published actions, each exactly as the remote
// sends or asks for it.
inline constexpr std::string_view kProfileGroup = "BasicActions";
inline constexpr std::string_view kImageListResource = "CurrentPrevNextImageListOkToSent";
inline constexpr std::string_view kSettingsResource = "SendMySettings";

inline constexpr std::array<std::string_view, 15> kActionNames = {
    "Auto2",      "TurnChangeSet2", "RandomChangeSet2", "ShuffleChangeSet2", "ReverseChangeSet2",
    "MarkImage",  "NextImage",      "PreviousImage",    "StartShow",         "StopShow",
    "RotateZero", "RotateCCW",      "RotateCW",         "FullScreenView",    "NormalView",
};

// Whether `name` is one of kActionNames, exactly.
constexpr bool IsActionName(std::string_view name)
{
    for (std::string_view action : kActionNames)
        if (action == name)
            return true;
    return false;
}

}  // namespace viewer
