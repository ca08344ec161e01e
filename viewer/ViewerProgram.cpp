/*
 * Connects a viewer process to its command line, pairing code, output and typed commands.
 * ParseViewerCommandLine comes first and either fills the options or returns an exit code;
 * ViewerTetheringSettings then adds the viewer's own code and identifier to the networking
 * settings; a ViewerCommandReader finally parses input lines and calls the SampleViewer. Events
 * and command results go to standard output through PrintOutput, whose mutex keeps texts from
 * different threads whole, while faults go to standard error.
 */
#include "ViewerProgram.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "EscapedText.h"
#include "ViewerCommand.h"
#include "ViewerNames.h"
#include "tether/PairingCodeFile.h"

namespace viewer {

namespace {

// Arguments follows the option list directly, so a non-empty one needs its own leading space.
// CodeShown, ArgumentsHelp and MoreSections need their own line ends, while Summary and Signals
// get one here.
void PrintUsage(const ViewerProgramText& program)
{
    std::cout << "Usage: " << program.Name << " [--images DIR] [--interval-ms N] [--name NAME] [--show-pairing-code]"
              << program.Arguments << "\n"
              << program.Summary << "\n"
              << "\n"
                 "Options:\n"
                 "  --images DIR      show the files of DIR, sorted by name (default: a built-in demo list)\n"
                 "  --interval-ms N   while the show runs with automatic change on, step every N ms\n"
                 "                    (default 3000)\n"
                 "  --name NAME       the viewer's name, which remotes show when they search\n"
                 "                    (default: the host name; at most 64 bytes)\n"
                 "  --show-pairing-code  print the pairing code that a remote needs, and exit\n"
                 "  --help            print this text and exit\n"
              << program.ArgumentsHelp
              << "\n"
                 "Pairing: on its first start without a code the viewer makes a random pairing code of\n"
                 "10 characters, stores it in the user's config file (readable by the user alone) and\n"
                 "prints it once as \"pairing-code <code>\"; a remote asks for it at its first Connect.\n"
              << program.CodeShown
              << "Networking settings come from the environment and the config file: TETHER_PASSWORD\n"
                 "(the pairing code), TETHER_CONFIG, TETHER_LOOPBACK_ONLY=1 (stay on 127.0.0.1),\n"
                 "TETHER_PORT_BASE, TETHER_TIME_SCALE.\n"
                 "\n"
                 "Commands on standard input, one per line:\n"
              << ViewerCommandHelp()
              << "A command that succeeds prints \"ok <command>\"; a faulty one prints one error line on\n"
                 "standard error. End of input leaves the viewer running.\n"
                 "\n"
              << program.MoreSections
              << "Output on standard output, one line per event (control characters escaped as \\n, \\xHH):\n"
                 "  pairing-code <code>         the code made on the first start (printed once)\n"
                 "  listening <manager id>      the manager listens and can be found\n"
                 "  paired <manager id>         paired with a remote manager\n"
                 "  auth-error <manager id>     a pairing failed: the passwords differ\n"
                 "  connected <profile id>      a remote profile connected\n"
                 "  subscribed <resource>       a remote profile subscribed to a resource\n"
                 "  action <action>             an action ran; resources whose text changed were republished\n"
                 "  not-run <action>            an action was answered as not run (see answer)\n"
                 "  remote-shutdown <manager id>  a paired manager announced its shutdown\n"
                 "  error <message>             the networking framework reported an error\n"
                 "  shutdown                    the shutdown is being announced\n"
              << program.MoreOutput << "\n"
              << program.Signals << "\n";
}

// The viewer's own pairing code and manager identifier, kept in the user's
// config file under keys of their own: TETHER_PASSWORD, when set, is the code
// and nothing is written (the identifier is the stored one, else a new one
// for this run). Otherwise the file's, made and stored on the first start,
// when the new code is printed once.
struct OwnPairing {
    std::string Code;
    std::string Identifier;  // empty: the manager makes one for this run
    // Tells --show-pairing-code that the code is already on standard output, so that it is not
    // printed twice.
    bool Printed = false;
};

OwnPairing OwnPairingCode(const std::string& programName, const tether::TetheringSettings& settings)
{
    if (!settings.Password.empty()) {
        std::string path;
        try {
            path = tether::UserConfigPath();
        } catch (const tether::ETetheringException&) {
            return {settings.Password, ""};  // no home: nothing stored anywhere
        }
        return {settings.Password, tether::ReadPairingCodeFile(path).ViewerIdentifier};
    }
    // Unlike above, a failure to find the config path is not caught: without a password the code
    // has to be kept somewhere, so the exception reaches the caller.
    const std::string path = tether::UserConfigPath();
    const tether::ViewerIdentity own = tether::LoadViewerIdentity(path);
    if (!own.MadeCode)
        return {own.Code, own.Identifier};
    PrintOutput("pairing-code " + own.Code + "\n");
    std::cerr << programName << ": made the pairing code " << tether::FormatPairingCode(own.Code)
              << " and stored it in " << path
              << "; enter it in the remote when it asks (--show-pairing-code prints it again)" << std::endl;
    return {own.Code, own.Identifier, true};
}

// Prints multi-line text with the control characters of each line escaped.
void PrintEscapedLines(const std::string& text)
{
    // The lines are collected and printed by one PrintOutput call, so another thread's event
    // cannot fall between them.
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a further line feed, find gives npos and min turns it into the end of the text.
        // A final line feed adds no empty line, because start then equals the size.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        out += EscapeControlCharacters(text.substr(start, end - start)) + "\n";
        start = end + 1;
    }
    PrintOutput(out);
}

}  // namespace

void PrintOutput(const std::string& text)
{
    // Function-local, so it is created at first use and shared by all callers. The flush makes
    // each text visible at once even when the output is a pipe or a file.
    static std::mutex outputMutex;
    std::lock_guard lock(outputMutex);
    std::cout << text << std::flush;
}

void PrintEvent(const std::string& line)
{
    PrintOutput(EscapeControlCharacters(line) + "\n");
}

// Returns an exit code when the process should end: 0 after --help or a shown code, 1 when getting
// the code failed, 2 for wrong usage; nullopt means go on. Arguments take effect from left to
// right, so a fault before --help wins over it, and a repeated option keeps its last value.
std::optional<int> ParseViewerCommandLine(const ViewerProgramText& program, int argc, char** argv,
                                          SampleViewerOptions& options, std::vector<std::string>* arguments)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // The first -- is dropped and makes everything after it a plain argument, even one that
        // starts with a dash; a second -- is itself such an argument.
        if (argument == "--" && !optionsEnded) {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            // Plain arguments need both a vector to go to and a program text that names them;
            // otherwise the first one ends the parsing.
            if (!arguments || program.Arguments.empty()) {
                std::cerr << program.Name << ": takes no arguments, got '" << argument << "' (see --help)\n";
                return 2;
            }
            arguments->push_back(argument);
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            PrintUsage(program);
            return 0;
        }
        if (argument == "--show-pairing-code") {
            try {
                const OwnPairing own = OwnPairingCode(program.Name, tether::ProcessTetheringSettings());
                if (!own.Printed)
                    PrintOutput("pairing-code " + own.Code + "\n");
                return 0;
            } catch (const std::exception& error) {
                std::cerr << program.Name << ": " << error.what() << std::endl;
                return 1;
            }
        }
        const bool takesValue = argument == "--images" || argument == "--interval-ms" || argument == "--name";
        if (!takesValue) {
            std::cerr << program.Name << ": unknown option '" << argument << "' (see --help)\n";
            return 2;
        }
        if (i + 1 >= argc) {
            std::cerr << program.Name << ": " << argument << " needs a value (see --help)\n";
            return 2;
        }
        // The next word is taken as the value whatever it looks like: "--name --help" names the
        // viewer --help.
        const std::string value = argv[++i];
        if (argument == "--images") {
            options.ImagesFolder = value;
            continue;
        }
        if (argument == "--name") {
            // The unsigned char matters: as signed values, the bytes of non-ASCII UTF-8 letters
            // would be negative and count as below 0x20. The limit of 64 likewise counts bytes,
            // not letters.
            const bool control =
                std::any_of(value.begin(), value.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
            if (value.empty() || value.size() > 64 || control) {
                std::cerr << program.Name << ": --name needs a name of 1 to 64 bytes without control characters\n";
                return 2;
            }
            options.Name = value;
            continue;
        }
        // Only --interval-ms gets here, as the other two options have continued. "10s" is rejected
        // because end stops at the s, an empty value because nothing was parsed, and 0 by the
        // range test, so the interval stored is at least 1 ms.
        long milliseconds = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), milliseconds);
        if (error != std::errc() || end != value.data() + value.size() || milliseconds <= 0 ||
            milliseconds > 86'400'000) {
            std::cerr << program.Name
                      << ": --interval-ms needs a whole number of milliseconds from 1 to 86400000, got '" << value
                      << "'\n";
            return 2;
        }
        options.ChangeInterval = std::chrono::milliseconds(milliseconds);
    }
    return std::nullopt;
}

tether::TetheringSettings ViewerTetheringSettings(const std::string& programName)
{
    tether::TetheringSettings settings = tether::ProcessTetheringSettings();
    const OwnPairing own = OwnPairingCode(programName, settings);
    settings.Password = own.Code;
    settings.ManagerIdentifier = own.Identifier;
    return settings;
}

ViewerCommandReader::ViewerCommandReader(std::string program, SampleViewer& viewer, std::function<void()> shutdown)
    : program_(std::move(program)),
      viewer_(viewer),
      shutdown_(std::move(shutdown)),
      input_([this](const std::string& line) {
          // The result is false once a shutdown was asked for and true otherwise. A faulty line
          // counts as an ordinary one, because Run reports it itself.
          if (!Run(line))
              return true;
          shutdown_();
          return false;
      })
{
}

// Returns true only for the shutdown command. Parser errors and exceptions from the viewer are
// both reported on standard error and give false, so a failed command prints no ok line and does
// not end the viewer.
bool ViewerCommandReader::Run(const std::string& line)
{
    using Kind = ViewerCommand::Kind;
    try {
        const ViewerCommand command = ParseViewerCommand(line);
        switch (command.Command) {
            case Kind::Nothing:
                // Must return before the ok line is built: an empty line has no word, and substr
                // with npos would throw.
                return false;
            case Kind::SetImageList:
                viewer_.SetResourceText(std::string(kImageListResource), command.Text);
                break;
            case Kind::SetSettings:
                viewer_.SetResourceText(std::string(kSettingsResource), command.Text);
                break;
            case Kind::Publish:
                // The parser delivers the published spelling, so this exact test is enough; a name
                // that is not an action is one of the two resources.
                if (IsActionName(command.Name))
                    viewer_.SetActionPublished(command.Name, command.On);
                else
                    viewer_.SetPublishing(command.Name, command.On);
                break;
            case Kind::Answer:
                viewer_.SetActionAnswer(command.Name, command.On);
                break;
            case Kind::Stall:
                viewer_.SetReplyDelay(std::chrono::milliseconds(command.Milliseconds));
                break;
            case Kind::Connections:
                viewer_.SetAcceptConnections(command.On);
                break;
            case Kind::Status:
                PrintEscapedLines(viewer_.StatusText());
                break;
            case Kind::Help:
                PrintOutput(ViewerCommandHelp());
                break;
            case Kind::Shutdown:
                return true;
            case Kind::Vanish:
                // _Exit runs no destructors or exit handlers and need not flush streams, so
                // pending output is pushed out first.
                std::cout << std::flush;
                std::_Exit(0);  // no destructors: nothing is announced
        }
        // Reached only when the viewer call returned without throwing. Leading blanks and the
        // arguments are cut off: "  publish settings on" gives "ok publish".
        const std::string word = line.substr(line.find_first_not_of(" \t"));
        PrintOutput("ok " + word.substr(0, word.find_first_of(" \t\r")) + "\n");
    } catch (const std::exception& error) {
        std::cerr << program_ << ": " << error.what() << std::endl;
    }
    return false;
}

}  // namespace viewer
