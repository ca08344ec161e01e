#pragma once

class QWidget;

namespace viewer {

// Before a window is first shown: shrinks it, where needed, so that it and
// room for a window manager's frame fit the available area of the screen it
// opens on (the one under the mouse pointer), and centres it there, frame
// included, so that its title bar is on the screen.
void FitOnScreen(QWidget& window);

}  // namespace viewer
