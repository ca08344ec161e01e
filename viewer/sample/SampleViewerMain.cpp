// tavlore-sample-viewer: a headless image viewer that a Tavlore remote can
// find, pair with and drive. See --help.

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>

#include "ConsoleInput.h"
#include "SampleViewer.h"
#include "SampleViewerCommands.h"
#include "ShutdownRequest.h"
#include "Synchronize.h"
#include "ViewerCommand.h"
#include "ViewerProgram.h"
#include "tether/TetheringSettings.h"

namespace {

const viewer::ViewerProgramText kProgram{
    .Name = "tavlore-sample-viewer",
    .Summary = "A headless image viewer that a Tavlore remote finds, pairs with and drives.",
    .Commands = viewer::SampleViewerCommandHelp(),
    .MoreSections = "Pictures: this viewer decodes none; it shows the names of every file of --images DIR.\n\n",
    .ActionOutput = "  not-run <action>            an action was answered as not run (see answer)\n",
    .MoreOutput = "",
    .Signals = std::string(tavlore::os::ShutdownRequestNames()) + " announce the shutdown and exit 0.",
    .CodeShown =
        "This headless viewer shows the code nowhere else: --show-pairing-code prints it again\n"
        "(tavlore-viewer, the window, shows it over the picture).\n",
    .WebShown =
        "This headless viewer prints the web remote's address (web-remote) and, on the command\n"
        "pairing-link, a pairing link; it has no previews of pictures.\n",
    .Arguments = "",
    .ArgumentsHelp = "",
};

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

}  // namespace

int main(int argc, char** argv)
{
    // Before any thread starts, so that every thread leaves the requests to
    // the one that waits for them.
    tavlore::os::PrepareShutdownRequests();
    tavlore::os::UsePlainLineEnds();

    viewer::ViewerOptions options;
    options.Log = viewer::PrintEvent;
    options.WebRemote = true;  // unless --no-web-remote
    if (const auto exitCode = viewer::ParseViewerCommandLine(kProgram, argc, argv, options))
        return *exitCode;

    try {
        const viewer::ViewerStartSettings settings = viewer::ViewerTetheringSettings(kProgram.Name, options.HideCode);
        options.Settings = settings.Tethering;
        options.KeyFile = settings.KeyFile;
        viewer::SampleViewer sampleViewer(options);
        tether::WipePairingCode(options.Settings.Password);
        sampleViewer.Start();
        tether::ForgetProcessPairingCode();  // its manager holds it

        MainLoop loop;
        // Lives until the shutdown is announced: a closing console (Windows)
        // waits for it.
        const tavlore::os::ShutdownRequest request([&] { loop.RequestExit(); });
        {
            const viewer::ViewerCommandReader commands(
                kProgram.Name,
                [&](const std::string& line) { return viewer::RunSampleViewerCommand(sampleViewer, line); },
                [&] { loop.RequestExit(); });
            // The main thread runs what the framework hands to it, until a
            // shutdown request or the shutdown command asks to end.
            loop.Run();
        }
        sampleViewer.AnnounceShutdown();
        return 0;
    } catch (const std::exception& error) {
        std::cerr << kProgram.Name << ": " << error.what() << std::endl;
        return 1;
    }
}
