/*
 * Turns a ViewerSettings into its colon list of six booleans; field order and spelling are both
 * fixed in WriteSettingsText alone.
 */
#include "SettingsText.h"

#include "ColonListWriter.h"

namespace viewer {

std::string WriteSettingsText(const ViewerSettings& settings)
{
    auto text = [](bool value) { return std::string(value ? "True" : "False"); };
    return WriteColonList({text(settings.AutoChange), text(settings.Turn), text(settings.Random),
                           text(settings.Shuffle), text(settings.Reverse), text(settings.FullScreen)});
}

}  // namespace viewer
