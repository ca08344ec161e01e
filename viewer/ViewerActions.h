#pragma once

#include "SlideShow.h"
#include "ViewerContract.h"

namespace viewer {

// Does to the show what the action does to a viewer:
//   NextImage, PreviousImage        step in the show's order
//   StartShow, StopShow             run or stop the show
//   Auto2                           switch automatic change on or off
//   TurnChangeSet2, RandomChangeSet2,
//   ShuffleChangeSet2, ReverseChangeSet2   choose the show's order
//   RotateCW, RotateCCW, RotateZero rotate the current image a quarter turn
//                                   clockwise, counter-clockwise, or back
//   MarkImage                       add the current image to the custom list
//   FullScreenView, NormalView      switch the view
void RunViewerAction(SlideShow& show, contract::Action action);

}  // namespace viewer
