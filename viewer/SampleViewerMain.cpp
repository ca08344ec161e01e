// tavlore-sample-viewer: a headless image viewer that a Tavlore remote can
// find, pair with and drive. See --help.

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "EscapedText.h"
#include "SampleViewer.h"
#include "Synchronize.h"
#include "ViewerCommand.h"
#include "ViewerNames.h"
#include "tether/TetheringSettings.h"

namespace {

constexpr const char* kProgram = "tavlore-sample-viewer";

// Writes to standard output, whole texts at a time: log lines come from the
// framework's threads while command answers come from the command reader.
void Print(const std::string& text)
{
    static std::mutex outputMutex;
    std::lock_guard lock(outputMutex);
    std::cout << text << std::flush;
}

// Prints multi-line text with the control characters of each line escaped.
void PrintEscapedLines(const std::string& text)
{
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        out += viewer::EscapeControlCharacters(text.substr(start, end - start)) + "\n";
        start = end + 1;
    }
    Print(out);
}

void PrintUsage()
{
    std::cout << "Usage: " << kProgram << " [--images DIR] [--interval-ms N] [--show-pairing-code]\n"
              << "A headless image viewer that a Tavlore remote finds, pairs with and drives.\n"
                 "\n"
                 "Options:\n"
                 "  --images DIR      show the files of DIR, sorted by name (default: a built-in demo list)\n"
                 "  --interval-ms N   while the show runs with automatic change on, step every N ms\n"
                 "                    (default 3000)\n"
                 "  --show-pairing-code  print the pairing code that a remote needs, and exit\n"
                 "  --help            print this text and exit\n"
                 "\n"
                 "Pairing: on its first start without a code the viewer makes a random pairing code of\n"
                 "10 characters, stores it in the user's config file (readable by the user alone) and\n"
                 "prints it once as \"pairing-code <code>\"; a remote asks for it at its first Connect.\n"
                 "Networking settings come from the environment and the config file: TETHER_PASSWORD\n"
                 "(the pairing code), TETHER_CONFIG, TETHER_LOOPBACK_ONLY=1 (stay on 127.0.0.1),\n"
                 "TETHER_PORT_BASE, TETHER_TIME_SCALE.\n"
                 "\n"
                 "Commands on standard input, one per line:\n"
              << viewer::ViewerCommandHelp()
              << "A command that succeeds prints \"ok <command>\"; a faulty one prints one error line on\n"
                 "standard error. End of input leaves the viewer running.\n"
                 "\n"
                 "Output on standard output, one line per event (control characters escaped as \\n, \\xHH):\n"
                 "  pairing-code <code>         the code made on the first start (printed once)\n"
                 "  listening <manager id>      the manager listens and can be found\n"
                 "  paired <manager id>         paired with a remote manager\n"
                 "  auth-error <manager id>     a pairing failed: the passwords differ\n"
                 "  connected <profile id>      a remote profile connected\n"
                 "  subscribed <resource>       a remote profile subscribed to a resource\n"
                 "  action <action>             an action ran and both resources were republished\n"
                 "  remote-shutdown <manager id>  a paired manager announced its shutdown\n"
                 "  error <message>             the networking framework reported an error\n"
                 "  shutdown                    the shutdown is being announced\n"
                 "\n"
                 "SIGINT and SIGTERM announce the shutdown and exit 0.\n";
}

// The configured pairing code; on the first start, a new one that is stored
// in the user's config file and printed once.
std::string PairingCode(const tether::TetheringSettings& settings)
{
    if (!settings.Password.empty())
        return settings.Password;
    const std::string code = tether::GeneratePairingCode();
    const std::string path = tether::StorePairingCode(code);
    Print("pairing-code " + code + "\n");
    std::cerr << kProgram << ": made a new pairing code and stored it in " << path
              << "; enter it in the remote when it asks (--show-pairing-code prints it again)" << std::endl;
    return code;
}

// Fills `options` from the command line. Returns an exit code when the
// program should end at once (after --help or on a faulty argument).
std::optional<int> ParseCommandLine(int argc, char** argv, viewer::SampleViewerOptions& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            PrintUsage();
            return 0;
        }
        if (argument == "--show-pairing-code") {
            try {
                const tether::TetheringSettings settings = tether::ProcessTetheringSettings();
                if (!settings.Password.empty())
                    Print("pairing-code " + settings.Password + "\n");
                else
                    PairingCode(settings);
                return 0;
            } catch (const std::exception& error) {
                std::cerr << kProgram << ": " << error.what() << std::endl;
                return 1;
            }
        }
        const bool takesValue = argument == "--images" || argument == "--interval-ms";
        if (!takesValue) {
            std::cerr << kProgram << ": unknown option '" << argument << "' (see --help)\n";
            return 2;
        }
        if (i + 1 >= argc) {
            std::cerr << kProgram << ": " << argument << " needs a value (see --help)\n";
            return 2;
        }
        const std::string value = argv[++i];
        if (argument == "--images") {
            options.ImagesFolder = value;
            continue;
        }
        long milliseconds = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), milliseconds);
        if (error != std::errc() || end != value.data() + value.size() || milliseconds <= 0 ||
            milliseconds > 86'400'000) {
            std::cerr << kProgram << ": --interval-ms needs a whole number of milliseconds from 1 to 86400000, got '"
                      << value << "'\n";
            return 2;
        }
        options.ChangeInterval = std::chrono::milliseconds(milliseconds);
    }
    return std::nullopt;
}

// Runs one command line. Returns true when the program should shut down.
bool RunCommand(viewer::SampleViewer& sampleViewer, const std::string& line)
{
    using Kind = viewer::ViewerCommand::Kind;
    try {
        const viewer::ViewerCommand command = viewer::ParseViewerCommand(line);
        switch (command.Command) {
            case Kind::Nothing:
                return false;
            case Kind::SetImageList:
                sampleViewer.SetResourceText(std::string(viewer::kImageListResource), command.Text);
                break;
            case Kind::SetSettings:
                sampleViewer.SetResourceText(std::string(viewer::kSettingsResource), command.Text);
                break;
            case Kind::Publish:
                sampleViewer.SetPublishing(command.Resource, command.On);
                break;
            case Kind::Connections:
                sampleViewer.SetAcceptConnections(command.On);
                break;
            case Kind::Status:
                PrintEscapedLines(sampleViewer.StatusText());
                break;
            case Kind::Help:
                Print(viewer::ViewerCommandHelp());
                break;
            case Kind::Shutdown:
                return true;
            case Kind::Vanish:
                std::cout << std::flush;
                std::_Exit(0);  // no destructors: nothing is announced
        }
        const std::string word = line.substr(line.find_first_not_of(" \t"));
        Print("ok " + word.substr(0, word.find_first_of(" \t\r")) + "\n");
    } catch (const std::exception& error) {
        std::cerr << kProgram << ": " << error.what() << std::endl;
    }
    return false;
}

// Reads commands from standard input until it ends or `stop` is set. Sets
// `exitRequested` on the shutdown command.
void ReadCommands(viewer::SampleViewer& sampleViewer, const std::atomic<bool>& stop, std::atomic<bool>& exitRequested)
{
    std::string pending;
    char buffer[4096];
    while (!stop) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, 200);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue;
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {  // end of input (or an unreadable one): the viewer keeps running
            if (!pending.empty() && RunCommand(sampleViewer, pending))
                exitRequested = true;
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(count));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (RunCommand(sampleViewer, line)) {
                exitRequested = true;
                return;
            }
        }
    }
}

// Waits for SIGINT or SIGTERM (blocked in every thread) until `stop` is set.
void WaitForSignals(const sigset_t& signals, const std::atomic<bool>& stop, std::atomic<bool>& exitRequested)
{
    while (!stop) {
        const timespec limit{0, 200'000'000};
        if (sigtimedwait(&signals, nullptr, &limit) > 0)
            exitRequested = true;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // SIGINT and SIGTERM are taken by one thread with sigtimedwait, so no work
    // runs in a signal handler. Block them before any thread starts, so that
    // every thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    viewer::SampleViewerOptions options;
    // Log lines carry identifiers and names that peers chose.
    options.Log = [](const std::string& line) { Print(viewer::EscapeControlCharacters(line) + "\n"); };
    if (const auto exitCode = ParseCommandLine(argc, argv, options))
        return *exitCode;

    try {
        options.Settings = tether::ProcessTetheringSettings();
        options.Settings.Password = PairingCode(options.Settings);
        viewer::SampleViewer sampleViewer(options);
        sampleViewer.Start();

        std::atomic<bool> stop = false;
        std::atomic<bool> exitRequested = false;
        std::thread signalWaiter([&] { WaitForSignals(signals, stop, exitRequested); });
        std::thread commandReader([&] { ReadCommands(sampleViewer, stop, exitRequested); });

        // The main thread's loop: runs what the framework hands to it, until
        // a signal or the shutdown command asks to end.
        while (!exitRequested)
            TThread::CheckSynchronize(std::chrono::milliseconds(100));

        stop = true;
        signalWaiter.join();
        commandReader.join();
        sampleViewer.AnnounceShutdown();
        return 0;
    } catch (const std::exception& error) {
        std::cerr << kProgram << ": " << error.what() << std::endl;
        return 1;
    }
}
