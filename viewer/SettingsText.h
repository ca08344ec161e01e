#pragma once

#include <string>

#include "SlideShow.h"

namespace viewer {

// The settings text: the six fields of the viewer contract in its order
// (auto change, turn, random, shuffle, reverse, full screen), each "True" or
// "False", as a colon list, e.g. "True:True:False:False:False:False".
std::string WriteSettingsText(const ViewerSettings& settings);

}  // namespace viewer
