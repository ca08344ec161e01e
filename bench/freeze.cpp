// Whether the window keeps going while the viewer does not answer: the
// sample viewer program, in another process, holds every action's reply back
// for 10 s; the remote clicks Next and receives 20 image-list updates
// meanwhile. A 1 ms timer measures the main thread's longest gap between two
// turns of the event loop, beside the same gap of the idle loop measured in
// the same run.
//
//   freeze

#include <QApplication>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <thread>

#include "ErrorDisplay.h"
#include "QtMainThreadHandOver.h"
#include "WindowBench.h"

namespace {

// The longest time between two ticks of a 1 ms timer while it runs.
class GapMeter {
public:
    GapMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = bench::Clock::now();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void Start()
    {
        longest_ = {};
        last_ = bench::Clock::now();
        timer_.start(1);
    }
    double StopMs()
    {
        timer_.stop();
        longest_ = std::max(longest_, bench::Clock::now() - last_);
        return std::chrono::duration<double, std::milli>(longest_).count();
    }

private:
    QTimer timer_;
    bench::Clock::time_point last_;
    bench::Clock::duration longest_{};
};

constexpr int kUpdates = 20;
constexpr auto kStall = std::chrono::milliseconds(10000);

}  // namespace

int main(int argc, char** argv)
{
    bench::PrepareWindowBenchEnvironment(true);
    QApplication application(argc, argv);
    InstallQtMainThreadHandOver();
    // The request limit ends Next's wait with an error; its box would wait
    // for a user.
    int errorsShown = 0;
    SetErrorDisplayForTests([&](const QString&) { ++errorsShown; });

    bench::LinkedViewerProgram linked;
    if (!linked.Linked) {
        std::fprintf(stderr, "freeze: the window did not link with the sample viewer program\n");
        return 1;
    }
    TMainForm& form = linked.Form;
    GapMeter meter;

    meter.Start();
    bench::PumpFor(std::chrono::milliseconds(2000));
    const double idleMs = meter.StopMs();

    linked.Viewer.Command("stall " + std::to_string(kStall.count()));
    int updatesShown = 0;
    QObject::connect(form.Memo1, &QPlainTextEdit::textChanged, [&] { ++updatesShown; });
    meter.Start();
    // Started first: a click that holds the main thread must not hold the updates back.
    std::atomic<bool> allSent{false};
    std::thread updates([&] {
        for (int i = 0; i < kUpdates; ++i) {
            std::this_thread::sleep_for(kStall / (kUpdates + 5));
            linked.Viewer.Command("set-image-list \"freeze " + std::to_string(i) + "\":b:c");
        }
        allSent = true;
    });
    QTest::mouseClick(form.NextImageButton, Qt::LeftButton);
    const bool ended = bench::PumpUntil([&] { return form.ImageControlPanel->isEnabled() && allSent; }, 20000);
    bench::PumpFor(std::chrono::milliseconds(500));
    const double stallMs = meter.StopMs();
    updates.join();
    linked.Viewer.Command("stall 0");

    std::printf("viewer holds every action's reply back %lld ms; Next clicked, %d updates meanwhile\n",
                static_cast<long long>(kStall.count()), kUpdates);
    std::printf("Next %s; the text box changed %d times; %d error(s) shown\n", ended ? "ended" : "NEVER ended",
                updatesShown, errorsShown);
    std::printf("idle event loop, longest gap (baseline)   %.1f ms\n", idleMs);
    std::printf("during the stalled Next, longest gap      %.1f ms\n", stallMs);
    std::printf("ui_stall_ms_max=%.1f\n", stallMs);
    return ended ? 0 : 1;
}
