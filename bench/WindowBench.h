#pragma once

// The set-up the window benchmarks share: loopback settings of their own,
// the remote's real window on the offscreen platform, and a sample viewer in
// the same process or a viewer program in a process of its own.

#include <QByteArray>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "Main.h"
#include "OffscreenScreen.h"
#include "SampleViewer.h"
#include "TetherTestSupport.h"
#include "ViewerProcess.h"

namespace bench {

// Call before the QApplication is made: loopback only, a port block of this
// process, a test password and, unless set, the offscreen platform.
inline void PrepareWindowBenchEnvironment(bool shortSearch)
{
    setenv("TETHER_LOOPBACK_ONLY", "1", 1);
    setenv("TETHER_PORT_BASE", std::to_string(tavlore::test::ReservePortBase()).c_str(), 1);
    setenv("TETHER_PASSWORD", tavlore::test::kTestPassword.c_str(), 1);
    if (shortSearch)
        setenv("TETHER_TIME_SCALE", "0.1", 1);
    tavlore::test::UseOffscreenScreen();  // large enough for the main window
}

inline std::unique_ptr<viewer::SampleViewer> StartSampleViewer()
{
    viewer::ViewerOptions options;
    options.Settings = tether::ProcessTetheringSettings();
    options.Log = [](const std::string&) {};
    auto sampleViewer = std::make_unique<viewer::SampleViewer>(options);
    sampleViewer->Start();
    return sampleViewer;
}

// Presses Connect and waits until the viewer has the subscription and the
// label reads "Connected".
inline bool Link(TMainForm& form, viewer::SampleViewer& sampleViewer)
{
    const int subscriptions = sampleViewer.Subscriptions();
    form.ConnectButton->click();
    return PumpUntil([&] {
        return sampleViewer.Subscriptions() > subscriptions && form.ConnectionStatusLabel->text() == "Connected";
    });
}

// The window shown and linked to a sample viewer in this process, with the
// status timer stopped so that no label refresh falls inside a measurement.
struct LinkedWindow {
    std::unique_ptr<viewer::SampleViewer> Viewer = StartSampleViewer();
    TMainForm Form;
    bool Linked = false;

    LinkedWindow()
    {
        Form.show();
        Linked = Link(Form, *Viewer);
        Form.CheckConnectionTimer->stop();
    }
};

// The window shown and linked to a viewer program in another process (the
// sample viewer unless given), with the status timer stopped.
struct LinkedViewerProgram {
    explicit LinkedViewerProgram(const std::string& program = TAVLORE_SAMPLE_VIEWER,
                                 const std::vector<std::string>& arguments = {})
        : Viewer(program, arguments)
    {
        Form.show();
        if (Viewer.WaitForPrefix("listening ", 0, std::chrono::seconds(20)) < 0)
            return;
        Form.ConnectButton->click();
        Linked = PumpUntil([&] {
            return Viewer.WaitForPrefix("subscribed ", 0, std::chrono::milliseconds(0)) >= 0 &&
                   Form.ConnectionStatusLabel->text() == "Connected";
        });
        Form.CheckConnectionTimer->stop();
        // The viewer's first update after the subscription settles.
        PumpUntil([] { return false; }, 300);
    }

    ViewerProcess Viewer;
    TMainForm Form;
    bool Linked = false;
};

}  // namespace bench
