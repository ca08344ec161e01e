#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ConsoleInput.h"
#include "SampleViewer.h"
#include "tether/TetheringSettings.h"

namespace viewer {

// What the two viewer programs share around the viewer itself: the command
// line, --help, the networking settings, standard output and the commands
// on standard input.

// What differs between the programs' --help texts.
struct ViewerProgramText {
    std::string Name;          // the program's file name
    std::string Summary;       // one line: what the program is
    std::string MoreSections;  // sections printed after the commands (keys), may be empty
    std::string MoreOutput;    // output lines of this program only, in the list's format
    std::string Signals;       // what the termination signals do, one line
    std::string CodeShown;     // where a person finds the pairing code, whole lines
    // Positional arguments in the usage line and their lines in the options
    // list; without them the program takes none.
    std::string Arguments;
    std::string ArgumentsHelp;
};

// Writes `text` to standard output whole and flushed: event lines come from
// several threads.
void PrintOutput(const std::string& text);
// Writes one event line with its control characters escaped: the lines carry
// identifiers and names that peers chose.
void PrintEvent(const std::string& line);

// Fills the options from the command line (--images, --interval-ms, --name,
// --show-pairing-code, --help), and `arguments` with the positional
// arguments when the program takes them (program.Arguments).
// Returns an exit code when the program should end at once: 0 after --help,
// 2 after a faulty argument (one line on standard error).
std::optional<int> ParseViewerCommandLine(const ViewerProgramText& program, int argc, char** argv,
                                          SampleViewerOptions& options, std::vector<std::string>* arguments = nullptr);

// The networking and pairing settings of a viewer program: the one place
// where both programs read them. Without a configured pairing code, makes
// one, stores it in the user's config file and prints it once.
tether::TetheringSettings ViewerTetheringSettings(const std::string& programName);

// Reads commands from standard input on a thread of its own and runs them on
// `viewer`: "ok <command>" on standard output, errors on standard error. The
// shutdown command calls `shutdown` (on the reader's thread) and ends the
// reading; end of input ends it quietly. The destructor stops the thread.
class ViewerCommandReader {
public:
    ViewerCommandReader(std::string program, SampleViewer& viewer, std::function<void()> shutdown);
    ViewerCommandReader(const ViewerCommandReader&) = delete;
    ViewerCommandReader& operator=(const ViewerCommandReader&) = delete;

private:
    bool Run(const std::string& line);  // true on the shutdown command

    const std::string program_;
    SampleViewer& viewer_;
    const std::function<void()> shutdown_;
    tavlore::os::ConsoleInput input_;  // last: reads once the rest is ready, stops first
};

}  // namespace viewer
