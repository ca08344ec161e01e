#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ConsoleInput.h"
#include "ViewerPeer.h"
#include "tether/TetheringSettings.h"

namespace viewer {

// What the two viewer programs share around the viewer itself: the command
// line, --help, the networking settings, standard output and the commands
// on standard input.

// What differs between the programs' --help texts.
struct ViewerProgramText {
    std::string Name;          // the program's file name
    std::string Summary;       // one line: what the program is
    std::string Commands;      // the commands it takes on standard input, in ViewerCommandHelp's format
    std::string MoreSections;  // sections printed after the commands (keys), may be empty
    std::string ActionOutput;  // output lines of this program about actions, after "action", may be empty
    std::string MoreOutput;    // output lines of this program only, in the list's format
    std::string Signals;       // what the termination signals do, one line
    std::string CodeShown;     // where a person finds the pairing code, whole lines
    std::string WebShown;      // where a person finds the web remote's address and pairing link, whole lines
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

// How long a pairing link is good for.
inline constexpr std::chrono::minutes kPairingLinkLifetime{5};

// Fills the options from the command line (--images, --interval-ms, --name,
// --no-web-remote, --show-pairing-code, --help, --version), and `arguments`
// with the positional arguments when the program takes them
// (program.Arguments). Returns an exit code when the program should end at
// once: 0 after --help or --version, 2 after a faulty argument (one line on
// standard error).
std::optional<int> ParseViewerCommandLine(const ViewerProgramText& program, int argc, char** argv,
                                          ViewerOptions& options, std::vector<std::string>* arguments = nullptr);

// The networking and pairing settings of a viewer program: the one place
// where both programs read them. Without a configured pairing code, makes
// one, stores it in the user's settings file and prints it once; when it
// cannot be stored, the code serves this run alone and CodeNotStored says why.
struct ViewerStartSettings {
    tether::TetheringSettings Tethering;
    std::string CodeNotStored;  // empty when the code is configured or stored
    std::string KeyFile;        // where the web remote's keys are kept: the settings file; empty: none
};
ViewerStartSettings ViewerTetheringSettings(const std::string& programName, bool hideCode = false);

// What one line on standard input asked for.
enum class CommandOutcome {
    Ran,       // a command that succeeded
    Nothing,   // a blank line
    Shutdown,  // the shutdown command
};
// Runs one line of standard input; raises std::exception naming what is
// wrong with a faulty one.
using CommandRunner = std::function<CommandOutcome(const std::string& line)>;

// The commands every viewer program takes: status, pairing-link,
// forget-phones, shutdown and help.
CommandOutcome RunViewerCommand(ViewerPeer& viewer, const std::string& line);
// Their list, one per line, for --help and the help command.
std::string ViewerCommandHelp();
// Prints the viewer's status lines (the status command).
void PrintStatus(const ViewerPeer& viewer);

// Reads commands from standard input on a thread of its own and runs them
// with `run`: "ok <command>" on standard output, errors on standard error. The
// shutdown command calls `shutdown` (on the reader's thread) and ends the
// reading; end of input ends it quietly. The destructor stops the thread.
class ViewerCommandReader {
public:
    ViewerCommandReader(std::string program, CommandRunner run, std::function<void()> shutdown);
    ViewerCommandReader(const ViewerCommandReader&) = delete;
    ViewerCommandReader& operator=(const ViewerCommandReader&) = delete;

private:
    bool Run(const std::string& line);  // true on the shutdown command

    const std::string program_;
    const CommandRunner run_;
    const std::function<void()> shutdown_;
    tavlore::os::ConsoleInput input_;  // last: reads once the rest is ready, stops first
};

}  // namespace viewer
