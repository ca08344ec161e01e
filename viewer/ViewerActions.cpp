/*
 * Turns an action into one call on the slide show and does nothing else: ViewerPeer::Perform,
 * which calls it, holds the viewer's lock around the call and publishes the new state afterwards.
 */
#include "ViewerActions.h"

namespace viewer {

void RunViewerAction(SlideShow& show, contract::Action action)
{
    using contract::Action;
    // No default: the compiler names an action left out.
    switch (action) {
        case Action::Auto2:
            // Returning the void call leaves the function at once, so no case can run on into the
            // next one.
            return show.ToggleAutoChange();
        case Action::TurnChangeSet2:
            return show.SetOrder(ShowOrder::Turn);
        case Action::RandomChangeSet2:
            return show.SetOrder(ShowOrder::Random);
        case Action::ShuffleChangeSet2:
            return show.SetOrder(ShowOrder::Shuffle);
        case Action::ReverseChangeSet2:
            return show.SetOrder(ShowOrder::Reverse);
        case Action::MarkImage:
            return show.MarkCurrent();
        case Action::NextImage:
            return show.Next();
        case Action::PreviousImage:
            return show.Previous();
        case Action::StartShow:
            return show.Start();
        case Action::StopShow:
            return show.Stop();
        case Action::RotateZero:
            return show.RotateToOriginal();
        case Action::RotateCCW:
            return show.RotateCounterClockwise();
        case Action::RotateCW:
            return show.RotateClockwise();
        case Action::FullScreenView:
            // Passes the wanted state, unlike Auto2 above, which calls a toggle and so depends on
            // the state it finds.
            return show.SetFullScreen(true);
        case Action::NormalView:
            return show.SetFullScreen(false);
    }
}

}  // namespace viewer
