/*
 * Maps an action's name to one call on a SlideShow through a table of name and function pairs. The
 * table is built once, at the first call, and searched in order by exact, case-sensitive
 * comparison. The show is touched only after a match, so an unknown name throws and leaves it
 * unchanged.
 */
#include "ViewerActions.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace viewer {

void RunViewerAction(SlideShow& show, std::string_view actionName)
{
    using Action = std::pair<std::string_view, std::function<void(SlideShow&)>>;
    // The names here must stay the same as those in kActionNames: one added to that list alone
    // would pass IsActionName and still throw here.
    static const Action kActions[] = {
        {"Auto2", [](SlideShow& s) { s.ToggleAutoChange(); }},
        {"TurnChangeSet2", [](SlideShow& s) { s.SetOrder(ShowOrder::Turn); }},
        {"RandomChangeSet2", [](SlideShow& s) { s.SetOrder(ShowOrder::Random); }},
        {"ShuffleChangeSet2", [](SlideShow& s) { s.SetOrder(ShowOrder::Shuffle); }},
        {"ReverseChangeSet2", [](SlideShow& s) { s.SetOrder(ShowOrder::Reverse); }},
        {"MarkImage", [](SlideShow& s) { s.MarkCurrent(); }},
        {"NextImage", [](SlideShow& s) { s.Next(); }},
        {"PreviousImage", [](SlideShow& s) { s.Previous(); }},
        {"StartShow", [](SlideShow& s) { s.Start(); }},
        {"StopShow", [](SlideShow& s) { s.Stop(); }},
        {"RotateZero", [](SlideShow& s) { s.RotateToOriginal(); }},
        {"RotateCCW", [](SlideShow& s) { s.RotateCounterClockwise(); }},
        {"RotateCW", [](SlideShow& s) { s.RotateClockwise(); }},
        {"FullScreenView", [](SlideShow& s) { s.SetFullScreen(true); }},
        {"NormalView", [](SlideShow& s) { s.SetFullScreen(false); }},
    };
    for (const auto& [name, run] : kActions) {
        if (name == actionName) {
            run(show);
            return;
        }
    }
    throw std::invalid_argument("unknown viewer action '" + std::string(actionName) + "'");
}

}  // namespace viewer
