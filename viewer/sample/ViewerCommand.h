#pragma once

#include <string>

namespace viewer {

// One command read from the sample viewer's standard input.
struct ViewerCommand {
    enum class Kind {
        Nothing,       // an empty or blank line
        SetImageList,  // set-image-list <raw text>
        SetSettings,   // set-settings <raw text>
        Publish,       // publish <resource or action> on|off
        Answer,        // answer <action> run|not-run
        Stall,         // stall <milliseconds>
        Connections,   // connections accept|refuse
        Status,        // status
        Shutdown,      // shutdown
        Vanish,        // vanish
        Help,          // help
        PairingLink,   // pairing-link
        ForgetPhones,  // forget-phones
    };
    Kind Command = Kind::Nothing;
    std::string Text;      // SetImageList, SetSettings: the raw text, as typed
    std::string Name;      // Publish: the resource's or action's full name; Answer: the action's
    bool On = false;       // Publish: on; Answer: run; Connections: accept
    int Milliseconds = 0;  // Stall: how long every action's reply is held back

    bool operator==(const ViewerCommand&) const = default;
};

// Parses one line (a trailing carriage return is dropped). The raw text of
// set-image-list and set-settings is everything after the single space that
// follows the command word, blanks included; without it the text is empty.
// Raises std::invalid_argument with a message that names the fault.
ViewerCommand ParseViewerCommand(std::string line);

// The list of commands, one per line, for --help and the help command.
std::string SampleViewerCommandHelp();

}  // namespace viewer
