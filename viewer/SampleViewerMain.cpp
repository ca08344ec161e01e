// tavlore-sample-viewer: a headless image viewer that a Tavlore remote can
// find, pair with and drive. See --help.

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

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

void PrintUsage()
{
    std::cout << "Usage: " << kProgram << " [--images DIR] [--interval-ms N]\n"
              << "A headless image viewer that a Tavlore remote finds, pairs with and drives.\n"
                 "\n"
                 "Options:\n"
                 "  --images DIR      show the files of DIR, sorted by name (default: a built-in demo list)\n"
                 "  --interval-ms N   while the show runs with automatic change on, step every N ms\n"
                 "                    (default 3000)\n"
                 "  --help            print this text and exit\n"
                 "\n"
                 "Networking settings come from the environment and the config file: TETHER_PASSWORD,\n"
                 "TETHER_CONFIG, TETHER_LOOPBACK_ONLY=1 (stay on 127.0.0.1), TETHER_PORT_BASE, TETHER_TIME_SCALE.\n"
                 "\n"
                 "Commands on standard input, one per line:\n"
              << viewer::ViewerCommandHelp()
              << "A command that succeeds prints \"ok <command>\"; a faulty one prints one error line on\n"
                 "standard error. End of input leaves the viewer running.\n"
                 "\n"
                 "Output on standard output, one line per event:\n"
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
                 "\n"
                 "SIGINT and SIGTERM announce the shutdown and exit 0.\n";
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
                if (viewer::IsActionName(command.Name))
                    sampleViewer.SetActionPublished(command.Name, command.On);
                else
                    sampleViewer.SetPublishing(command.Name, command.On);
                break;
            case Kind::Answer:
                sampleViewer.SetActionAnswer(command.Name, command.On);
                break;
            case Kind::Stall:
                sampleViewer.SetReplyDelay(std::chrono::milliseconds(command.Milliseconds));
                break;
            case Kind::Connections:
                sampleViewer.SetAcceptConnections(command.On);
                break;
            case Kind::Status:
                Print(sampleViewer.StatusText());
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

// The main thread's loop: sleeps until the framework hands it work or an
// exit is asked for; nothing wakes it on a timer, so an idle viewer costs no
// CPU.
class MainLoop {
public:
    MainLoop()
    {
        TThread::SetWakeMainThread([this] { Notify(work_); });
    }
    ~MainLoop() { TThread::SetWakeMainThread(nullptr); }

    void RequestExit() { Notify(exit_); }
    bool ExitRequested()
    {
        std::lock_guard lock(mutex_);
        return exit_;
    }

    // Runs the handed-over work until an exit is asked for.
    void Run()
    {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return work_ || exit_; });
                if (exit_)
                    return;
                work_ = false;
            }
            TThread::CheckSynchronize();
        }
    }

private:
    void Notify(bool& flag)
    {
        {
            std::lock_guard lock(mutex_);
            flag = true;
        }
        wake_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool work_ = true;  // anything queued before the loop runs
    bool exit_ = false;
};

// Reads commands from standard input until it ends or `stopFd` becomes
// readable. Asks for the exit on the shutdown command.
void ReadCommands(viewer::SampleViewer& sampleViewer, int stopFd, MainLoop& loop)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int ready = poll(fds, 2, -1);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue;
        if (fds[1].revents != 0)
            return;
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {  // end of input (or an unreadable one): the viewer keeps running
            if (!pending.empty() && RunCommand(sampleViewer, pending))
                loop.RequestExit();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(count));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (RunCommand(sampleViewer, line)) {
                loop.RequestExit();
                return;
            }
        }
    }
}

// Waits for SIGINT or SIGTERM (blocked in every thread) until `stop` is set;
// the main thread wakes it with a signal of its own to end it.
void WaitForSignals(const sigset_t& signals, const std::atomic<bool>& stop, MainLoop& loop)
{
    while (!stop) {
        int signal = 0;
        if (sigwait(&signals, &signal) == 0 && !stop)
            loop.RequestExit();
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
    options.Log = [](const std::string& line) { Print(line + "\n"); };
    if (const auto exitCode = ParseCommandLine(argc, argv, options))
        return *exitCode;

    try {
        options.Settings = tether::ProcessTetheringSettings();
        viewer::SampleViewer sampleViewer(options);
        sampleViewer.Start();

        MainLoop loop;
        std::atomic<bool> stop = false;
        int stopPipe[2];
        if (pipe(stopPipe) != 0)
            throw std::runtime_error("cannot create a pipe");
        std::thread signalWaiter([&] { WaitForSignals(signals, stop, loop); });
        std::thread commandReader([&] { ReadCommands(sampleViewer, stopPipe[0], loop); });

        // The main thread runs what the framework hands to it, until a
        // signal or the shutdown command asks to end.
        loop.Run();

        stop = true;
        pthread_kill(signalWaiter.native_handle(), SIGTERM);
        (void)!write(stopPipe[1], "x", 1);
        signalWaiter.join();
        commandReader.join();
        close(stopPipe[0]);
        close(stopPipe[1]);
        sampleViewer.AnnounceShutdown();
        return 0;
    } catch (const std::exception& error) {
        std::cerr << kProgram << ": " << error.what() << std::endl;
        return 1;
    }
}
