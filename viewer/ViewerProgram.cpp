/*
 * Turns a viewer program's command line into options or an exit code, settles which pairing code
 * and identifier the run uses, and carries out the commands typed on standard input. Both
 * --show-pairing-code and a normal start get the code through OwnPairingCode, which differs
 * between them only in what it announces. A typed line goes from the console reader to
 * ViewerCommandReader::Run, through the program's command runner (RunViewerCommand holds the
 * shared commands), and comes back as an outcome or an exception that Run turns into an "ok" or an
 * error line. Event, answer and status lines meet in PrintOutput, whose one lock keeps lines from
 * different threads whole.
 */
#include "ViewerProgram.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "EscapedText.h"
#include "tether/PairingCodeFile.h"

#ifndef TAVLORE_VERSION
#error "TAVLORE_VERSION must name the version"
#endif

namespace viewer {

namespace {

// The program's texts are streamed as they stand, so each must bring the spacing its place needs:
// Arguments follows "[--version]" directly and starts with its own space, while Commands,
// ArgumentsHelp, CodeShown, WebShown and ActionOutput end their last line themselves. Arguments,
// Summary, MoreOutput and Signals get a line end here.
void PrintUsage(const ViewerProgramText& program)
{
    std::cout << "Usage: " << program.Name
              << " [--images DIR] [--interval-ms N] [--name NAME] [--no-web-remote] [--show-pairing-code]\n"
                 "       [--hide-code] [--help] [--version]"
              << program.Arguments << "\n"
              << program.Summary << "\n"
              << "\n"
                 "Options:\n"
                 "  --images DIR      show the files of DIR, sorted by name: letter case ignored, numbers by\n"
                 "                    value (default: a built-in demo list)\n"
                 "  --interval-ms N   while the show runs with automatic change on, step every N ms\n"
                 "                    (default 3000)\n"
                 "  --name NAME       the viewer's name, which remotes show when they search\n"
                 "                    (default: the host name; at most 64 bytes)\n"
                 "  --no-web-remote   do not serve the web remote (see Web remote below)\n"
                 "  --show-pairing-code  print the pairing code that a remote needs (ABCDE-FGHJK), and exit\n"
                 "  --hide-code       show the pairing code only on request: the viewer window's band shows\n"
                 "                    it after P or its menu's Pairing Code, and a code made on the first\n"
                 "                    start is not printed (--show-pairing-code prints it)\n"
                 "  --help            print this text and exit\n"
                 "  --version         print the version and exit\n"
              << program.ArgumentsHelp
              << "\n"
                 "Pairing: on its first start without a code the viewer makes a random pairing code of\n"
                 "10 characters, stores it in the Tavlore settings file (readable by the user alone) and\n"
                 "prints it once as \"pairing-code <code>\"; a remote asks for it at its first Connect.\n"
                 "Where the code cannot be stored (no HOME, a read-only folder) the viewer makes one for\n"
                 "this run alone, prints it and says why.\n"
              << program.CodeShown
              << "\n"
                 "Web remote: a phone or a laptop on the network drives the viewer from its browser. The\n"
                 "viewer serves the page and its WebSocket on TCP port 47160 (the port base + 40, see\n"
                 "TETHER_PORT_BASE), on every IPv4 address, or on 127.0.0.1 with TETHER_LOOPBACK_ONLY=1.\n"
                 "A phone pairs by a link that holds a one-time secret, good for a few minutes, then links\n"
                 "again with a key of its own, which the viewer keeps in the Tavlore settings file (for the\n"
                 "run alone while TETHER_PASSWORD gives the code) until it forgets every phone; a laptop may\n"
                 "type the pairing code instead.\n"
              << program.WebShown
              << "\n"
                 "Networking settings come from the environment and the Tavlore settings file: TETHER_PASSWORD\n"
                 "(the pairing code), TETHER_CONFIG, TETHER_LOOPBACK_ONLY=1 (stay on 127.0.0.1),\n"
                 "TETHER_PORT_BASE, TETHER_TIME_SCALE.\n"
                 "\n"
                 "Commands on standard input, one per line:\n"
              << program.Commands
              << "A command that succeeds prints \"ok <command>\"; a faulty one prints one error line on\n"
                 "standard error. End of input leaves the viewer running.\n"
                 "\n"
              << program.MoreSections
              << "Output on standard output, one line per event (control characters escaped as \\n, \\xHH):\n"
                 "  pairing-code <code>         the code made on the first start (printed once), or for a run\n"
                 "                              whose code cannot be stored\n"
                 "  listening <manager id>      the manager listens and can be found\n"
                 "  paired <manager id>         paired with a remote manager\n"
                 "  auth-error <manager id>     a pairing failed: the passwords differ\n"
                 "  connected <profile id>      a remote profile connected\n"
                 "  subscribed <resource>       a remote profile subscribed to a resource\n"
                 "  action <action>             an action ran; resources whose text changed were republished\n"
              << program.ActionOutput
              << "  remote-shutdown <manager id>  a paired manager announced its shutdown\n"
                 "  error <message>             the networking framework reported an error\n"
                 "  web-remote <address>        the web remote is served at this address\n"
                 "  web-remote-off              the web remote was turned off\n"
                 "  pairing-link <link>         the answer to the pairing-link command\n"
                 "  shutdown                    the shutdown is being announced\n"
              << program.MoreOutput << "\n"
              << program.Signals << "\n";
}

// The viewer's own pairing code and manager identifier, kept in the user's
// settings file under keys of their own: TETHER_PASSWORD, when set, is the
// code and nothing is written (the identifier is the stored one, else a new
// one for this run). Otherwise the file's, made and stored on the first
// start, when the new code is printed once. When there is no place for the
// file or it cannot be written, the code is made for this run alone.
struct OwnPairing {
    std::string Code;
    std::string Identifier;  // empty: the manager makes one for this run
    std::string NotStored;   // why the code could not be stored; empty when stored
    std::string ConfigFile;  // the settings file, where the web remote's keys are kept; empty: none
};

// Without a settings path there is still an identity: the exception's message becomes the reason
// carried in NotStored. Loading stays outside the try, so a failure there reaches the caller
// instead of passing for a missing path.
tether::ViewerIdentity StoredIdentity()
{
    std::string path;
    try {
        path = tether::UserConfigPath();
    } catch (const tether::ETetheringException& error) {
        return tether::ViewerIdentityForThisRun(error.Message());
    }
    return tether::LoadViewerIdentity(path);
}

// With `announce`, as at a start, a newly made code is printed once with where
// it is kept (or why it is not); with `hideCode` only where it is kept.
OwnPairing OwnPairingCode(const std::string& programName, const tether::TetheringSettings& settings, bool announce,
                          bool hideCode = false)
{
    // A configured code wins before the stored identity is looked at, so this branch neither makes
    // nor announces a code. NotStored and ConfigFile stay empty here, which callers read as
    // "nothing to explain" and "no key file".
    if (!settings.Password.empty()) {
        std::string path;
        try {
            path = tether::UserConfigPath();
        } catch (const tether::ETetheringException&) {
            return {settings.Password, "", "", ""};  // no home: nothing stored anywhere
        }
        tether::PairingCodeFile file = tether::ReadPairingCodeFile(path);
        // The file was read for its identifier alone, so the keys that came with it are cleared
        // from memory at once. The identifier is taken after this call, so the return below
        // depends on the wipe leaving it in place.
        tether::WipeKeys(file);
        // Nothing is written while the code comes from the environment: the
        // web remote's keys last for this run.
        return {settings.Password, file.ViewerIdentifier, "", ""};
    }
    const tether::ViewerIdentity own = StoredIdentity();
    OwnPairing pairing{own.Code, own.Identifier, own.NotStored, ""};
    // UserConfigPath throws when there is no path, so it is asked again only when the identity was
    // stored, which means the same call has already succeeded in StoredIdentity.
    if (own.NotStored.empty())
        pairing.ConfigFile = tether::UserConfigPath();
    // A code that was already in the file is not printed at a start; --show-pairing-code passes
    // announce as false because it prints the code itself, whether new or old.
    if (!own.MadeCode || !announce)
        return pairing;
    // Hiding applies only to a stored code. One made for this run cannot be fetched later with
    // --show-pairing-code, so it is printed below even when hideCode is set.
    if (hideCode && own.NotStored.empty()) {
        std::cerr << programName << ": made a pairing code and stored it in " << tether::UserConfigPath()
                  << "; --show-pairing-code prints it" << std::endl;
        return pairing;
    }
    // The event line on standard output is for programs that read the viewer's output; the
    // sentence for a person goes to standard error with the code in its formatted form.
    PrintOutput("pairing-code " + own.Code + "\n");
    const std::string code = tether::FormatPairingCode(own.Code);
    if (own.NotStored.empty())
        std::cerr << programName << ": made the pairing code " << code << " and stored it in "
                  << tether::UserConfigPath()
                  << "; enter it in the remote when it asks (--show-pairing-code prints it again)" << std::endl;
    else
        std::cerr << programName << ": made the pairing code " << code
                  << " for this run only, as it could not be stored: " << own.NotStored << std::endl;
    return pairing;
}

// Prints multi-line text with the control characters of each line escaped.
void PrintEscapedLines(const std::string& text)
{
    // The text is split before escaping, since escaping it whole would turn its line breaks into
    // visible \n. The lines are gathered and written by one PrintOutput call, so events from other
    // threads cannot land between them.
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        // The last line may lack a line break: find then gives npos, and min cuts it to the text's
        // size. For "a\nb" the ends are 1 and 3, giving "a" and "b"; for "a\n" the next start is
        // 2, the size, so no empty line follows.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        out += EscapeControlCharacters(text.substr(start, end - start)) + "\n";
        start = end + 1;
    }
    PrintOutput(out);
}

}  // namespace

void PrintOutput(const std::string& text)
{
    // A function-local static is initialised once even when several threads arrive together, and
    // all callers share it. The flush happens under the lock too, so a reader on a pipe gets each
    // line as it is written.
    static std::mutex outputMutex;
    std::lock_guard lock(outputMutex);
    std::cout << text << std::flush;
}

void PrintEvent(const std::string& line)
{
    // The line end is added after escaping, so it stays a real one, while a line break inside a
    // peer's name comes out as \n and cannot start a second event line.
    PrintOutput(EscapeControlCharacters(line) + "\n");
}

// Arguments are handled from left to right, and the first one that ends the program decides the
// exit code: "--help --bogus" returns 0, "--bogus --help" returns 2. When an option is repeated,
// the last value stays. Besides 0 and 2, the result is 1 when --show-pairing-code has no lasting
// code to print.
std::optional<int> ParseViewerCommandLine(const ViewerProgramText& program, int argc, char** argv,
                                          ViewerOptions& options, std::vector<std::string>* arguments)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Only the first "--" ends the options; a second one is an ordinary positional argument,
        // and so is a later name that begins with a dash.
        if (argument == "--" && !optionsEnded) {
            optionsEnded = true;
            continue;
        }
        // An empty argument and a lone "-" count as positional, not as options.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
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
        if (argument == "--no-web-remote") {
            options.WebRemote = false;
            continue;
        }
        if (argument == "--version") {
            PrintOutput(program.Name + " " + TAVLORE_VERSION + "\n");
            return 0;
        }
        if (argument == "--show-pairing-code") {
            try {
                const OwnPairing own = OwnPairingCode(program.Name, tether::ProcessTetheringSettings(), false);
                // A code made for this run would be gone when the process exits, so printing it
                // would give the user one that the next start does not accept. The reason is
                // reported instead.
                if (!own.NotStored.empty()) {
                    std::cerr << program.Name << ": the pairing code cannot be stored, so each start makes one of "
                              << "its own: " << own.NotStored << std::endl;
                    return 1;
                }
                PrintOutput("pairing-code " + tether::FormatPairingCode(own.Code) + "\n");
                return 0;
            } catch (const std::exception& error) {
                std::cerr << program.Name << ": " << error.what() << std::endl;
                return 1;
            }
        }
        if (argument == "--hide-code") {
            options.HideCode = true;
            continue;
        }
        // Unknown options are refused before the check for a value, so a mistyped last option is
        // reported as unknown and not as lacking a value.
        const bool takesValue = argument == "--images" || argument == "--interval-ms" || argument == "--name";
        if (!takesValue) {
            std::cerr << program.Name << ": unknown option '" << argument << "' (see --help)\n";
            return 2;
        }
        if (i + 1 >= argc) {
            std::cerr << program.Name << ": " << argument << " needs a value (see --help)\n";
            return 2;
        }
        // The next argument is taken whatever it looks like, and the loop skips it: "--images
        // --help" names a folder called "--help".
        const std::string value = argv[++i];
        if (argument == "--images") {
            options.ImagesFolder = value;
            continue;
        }
        if (argument == "--name") {
            // The parameter is unsigned char because plain char may be signed: the bytes of a
            // UTF-8 letter, 0x80 and up, would then be negative, fall below 0x20 and count as
            // control characters. The length limit below is in bytes as well, so a two-byte letter
            // uses up two of the 64.
            const bool control =
                std::any_of(value.begin(), value.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
            if (value.empty() || value.size() > 64 || control) {
                std::cerr << program.Name << ": --name needs a name of 1 to 64 bytes without control characters\n";
                return 2;
            }
            options.Name = value;
            continue;
        }
        long milliseconds = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), milliseconds);
        // The end check refuses trailing text: "500ms" parses as 500 but stops at the "m". An
        // empty value, a leading "+" and a number too large for long come back as errors from
        // from_chars, and zero and negative numbers fail the range check.
        if (error != std::errc() || end != value.data() + value.size() || milliseconds <= 0 ||
            milliseconds > 86'400'000) {
            std::cerr << program.Name
                      << ": --interval-ms needs a whole number of milliseconds from 1 to 86400000, got '" << value
                      << "'\n";
            return 2;
        }
        options.ChangeInterval = std::chrono::milliseconds(milliseconds);
    }
    // No exit code means the program should go on starting with the options as filled in.
    return std::nullopt;
}

ViewerStartSettings ViewerTetheringSettings(const std::string& programName, bool hideCode)
{
    ViewerStartSettings settings{tether::ProcessTetheringSettings(), "", ""};
    // The settings go in as the process gave them, because an empty Password is what tells
    // OwnPairingCode to use the stored code. A configured one comes back unchanged, so the
    // assignment below is right in both cases.
    const OwnPairing own = OwnPairingCode(programName, settings.Tethering, true, hideCode);
    settings.Tethering.Password = own.Code;
    settings.Tethering.ManagerIdentifier = own.Identifier;
    settings.CodeNotStored = own.NotStored;
    settings.KeyFile = own.ConfigFile;
    return settings;
}

CommandOutcome RunViewerCommand(ViewerPeer& viewer, const std::string& line)
{
    // Extraction skips whitespace, so indentation and a trailing carriage return do not become
    // part of a word, and a line of blanks alone yields no word.
    std::istringstream words(line);
    std::string word, more;
    if (!(words >> word))
        return CommandOutcome::Nothing;
    // This list and the branches below must change together: the last else answers whatever word
    // is left, so a name added here without its own branch would print the help.
    constexpr std::string_view kCommands[] = {"status", "shutdown", "help", "pairing-link", "forget-phones"};
    if (std::find(std::begin(kCommands), std::end(kCommands), word) == std::end(kCommands))
        throw std::invalid_argument("unknown command '" + word + "' (type help for the list)");
    // Extra words are refused before anything runs, so "shutdown now" gives the usage error and
    // does not shut the viewer down.
    if (words >> more)
        throw std::invalid_argument("usage: " + word);
    // The shutdown is only reported here; the reader's callback carries it out.
    if (word == "shutdown")
        return CommandOutcome::Shutdown;
    if (word == "status") {
        PrintStatus(viewer);
    } else if (word == "pairing-link") {
        // An empty link is the peer's sign that the web remote is off. Throwing makes the command
        // end in an error line, without the "ok" line.
        const std::string link = viewer.NewPairingLink(kPairingLinkLifetime);
        if (link.empty())
            throw std::runtime_error("the web remote is off");
        PrintEvent("pairing-link " + link);
    } else if (word == "forget-phones") {
        viewer.ForgetWebRemotes();
    } else {
        PrintOutput(ViewerCommandHelp());
    }
    return CommandOutcome::Ran;
}

// Each line carries its own line end, since the help command prints the text as it stands and
// PrintUsage adds none after a program's Commands.
std::string ViewerCommandHelp()
{
    return "  status                    print the current image, the show and both resource texts\n"
           "  pairing-link              print a link with which one phone pairs with the web remote\n"
           "                            (\"pairing-link <link>\"; good once, for a few minutes)\n"
           "  forget-phones             forget every phone's key and close every web remote's link\n"
           "  shutdown                  announce the shutdown to paired managers and exit 0\n"
           "  help                      print this list\n";
}

void PrintStatus(const ViewerPeer& viewer)
{
    // The status has several lines, which PrintEvent would join into one by escaping their line
    // breaks.
    PrintEscapedLines(viewer.StatusText());
}

// The lambda uses the other members through this, so they must be constructed before input_ and
// outlive it; the order of declaration in the class ensures both. Its result has the opposite
// sense to Run's: true asks for the next line, false ends the reading.
ViewerCommandReader::ViewerCommandReader(std::string program, CommandRunner run, std::function<void()> shutdown)
    : program_(std::move(program)),
      run_(std::move(run)),
      shutdown_(std::move(shutdown)),
      input_([this](const std::string& line) {
          if (!Run(line))
              return true;
          // This runs outside Run's catch, so an exception from the callback does not become an
          // error line as one from a command does.
          shutdown_();
          return false;
      })
{
}

bool ViewerCommandReader::Run(const std::string& line)
{
    try {
        switch (run_(line)) {
            case CommandOutcome::Nothing:
                // A blank line leaves here without an "ok" line.
                return false;
            case CommandOutcome::Shutdown:
                return true;
            case CommandOutcome::Ran:
                break;
        }
        // Only a command that ran gets this far, so the line holds a word. For "  status \r" the
        // first cut leaves "status \r" and the second, at index 6, leaves "status"; with nothing
        // after the word, npos keeps it whole.
        const std::string word = line.substr(line.find_first_not_of(" \t"));
        PrintOutput("ok " + word.substr(0, word.find_first_of(" \t\r")) + "\n");
    } catch (const std::exception& error) {
        // A failed command is reported and the function returns false, so the reader goes on with
        // the next line.
        std::cerr << program_ << ": " << error.what() << std::endl;
    }
    return false;
}

}  // namespace viewer
