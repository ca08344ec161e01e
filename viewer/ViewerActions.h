#pragma once

#include <string_view>

#include "SlideShow.h"

namespace viewer {

// Does to the show what the named action (one of kActionNames, exact name)
// does to a viewer:
//   NextImage, PreviousImage        step in the show's order
//   StartShow, StopShow             run or stop the show
//   Auto2                           switch automatic change on or off
//   TurnChangeSet2, RandomChangeSet2,
//   ShuffleChangeSet2, ReverseChangeSet2   choose the show's order
//   RotateCW, RotateCCW, RotateZero rotate the current image a quarter turn
//                                   clockwise, counter-clockwise, or back
//   MarkImage                       add the current image to the custom list
//   FullScreenView, NormalView      switch the view
// Raises std::invalid_argument naming an unknown action.
void RunViewerAction(SlideShow& show, std::string_view actionName);

}  // namespace viewer
