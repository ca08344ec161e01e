#pragma once

// The set-up the window benchmarks share: loopback settings of their own,
// the remote's real window on the offscreen platform and a sample viewer in
// the same process.

#include <QByteArray>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "Main.h"
#include "RawTcpEcho.h"
#include "SampleViewer.h"
#include "TetherTestSupport.h"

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
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

inline std::unique_ptr<viewer::SampleViewer> StartSampleViewer()
{
    viewer::SampleViewerOptions options;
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

// The baseline: `count` raw TCP round trips of an action request's size,
// after a tenth as many to warm up; each in microseconds.
inline std::vector<double> RawRoundTrips(int count)
{
    RawTcpEcho raw(108);
    std::vector<double> samples;
    for (int i = -count / 10; i < count; ++i) {
        const auto start = Clock::now();
        raw.RoundTrip();
        if (i >= 0)
            samples.push_back(Microseconds(Clock::now() - start));
    }
    return samples;
}

}  // namespace bench
