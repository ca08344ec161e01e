#pragma once

#include <string>

#include "SampleViewer.h"
#include "ViewerProgram.h"

namespace viewer {

// Runs one line of the sample viewer's standard input on `viewer`: every
// command of SampleViewerCommandHelp. Raises std::invalid_argument naming
// what is wrong with a faulty line.
CommandOutcome RunSampleViewerCommand(SampleViewer& viewer, const std::string& line);

}  // namespace viewer
