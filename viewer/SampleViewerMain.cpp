// tavlore-sample-viewer: a headless image viewer that a Tavlore remote can
// find, pair with and drive. See --help.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <iostream>
#include <string>
#include <thread>

#include "SampleViewer.h"
#include "Synchronize.h"
#include "ViewerProgram.h"

namespace {

const viewer::ViewerProgramText kProgram{
    .Name = "tavlore-sample-viewer",
    .Summary = "A headless image viewer that a Tavlore remote finds, pairs with and drives.",
    .MoreSections = "",
    .MoreOutput = "",
    .Signals = "SIGINT and SIGTERM announce the shutdown and exit 0.",
};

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
    options.Log = [](const std::string& line) { viewer::PrintOutput(line + "\n"); };
    if (const auto exitCode = viewer::ParseViewerCommandLine(kProgram, argc, argv, options))
        return *exitCode;

    try {
        options.Settings = viewer::ViewerTetheringSettings();
        viewer::SampleViewer sampleViewer(options);
        sampleViewer.Start();

        std::atomic<bool> stop = false;
        std::atomic<bool> exitRequested = false;
        std::thread signalWaiter([&] { WaitForSignals(signals, stop, exitRequested); });
        {
            viewer::ViewerCommandReader commands(kProgram.Name, sampleViewer, [&] { exitRequested = true; });

            // The main thread's loop: runs what the framework hands to it,
            // until a signal or the shutdown command asks to end.
            while (!exitRequested)
                TThread::CheckSynchronize(std::chrono::milliseconds(100));
            stop = true;
        }
        signalWaiter.join();
        sampleViewer.AnnounceShutdown();
        return 0;
    } catch (const std::exception& error) {
        std::cerr << kProgram.Name << ": " << error.what() << std::endl;
        return 1;
    }
}
