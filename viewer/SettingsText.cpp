/*
 * Turns the viewer's settings into colon-list text by looking up each contract field in turn and
 * writing it as a word. The contract's field table alone sets the order and number of items.
 */
#include "SettingsText.h"

#include "ColonListWriter.h"
#include "ViewerContract.h"

namespace viewer {

namespace {

bool FieldOf(const ViewerSettings& settings, contract::SettingsField field)
{
    using contract::SettingsField;
    switch (field) {
        case SettingsField::AutoChange:
            return settings.AutoChange;
        case SettingsField::Turn:
            return settings.Turn;
        case SettingsField::Random:
            return settings.Random;
        case SettingsField::Shuffle:
            return settings.Shuffle;
        case SettingsField::Reverse:
            return settings.Reverse;
        case SettingsField::FullScreen:
            return settings.FullScreen;
    }
    // Reached only by a value outside the cases above, which is then written as "False".
    return false;
}

}  // namespace

std::string WriteSettingsText(const ViewerSettings& settings)
{
    std::vector<std::string> fields;
    // Neither word holds a blank, colon or quote, so the list writer leaves them unquoted.
    for (contract::SettingsField field : contract::kSettingsFields)
        fields.emplace_back(FieldOf(settings, field) ? "True" : "False");
    return WriteColonList(fields);
}

}  // namespace viewer
