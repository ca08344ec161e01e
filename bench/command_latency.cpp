// How long a command takes as the user has it: from a click on Next to the
// command's end (the command group enabled again once the viewer's reply is
// back), with the real window in this process and the sample viewer program
// in another, on loopback. The end is taken from the command group's own
// enabled-change event. Between clicks the viewer's update is handled,
// so each click starts from a quiet window. Beside it, in the same run, the
// two baselines (Baselines.h): the floor, a plain Qt window whose click
// sends a message of the same size to a peer process and handles its echo,
// and the raw round trip between two processes.
//
//   command_latency [--busy] [clicks]       (default 2000; at least 2000)
//
// --busy keeps every core busy meanwhile (busy_loop). The last line is
// click_vs_floor_p50=<x> click_ratio_p50=<y>.

#include <QApplication>
#include <QTest>
#include <cstdio>

#include "Baselines.h"
#include "BenchArguments.h"
#include "QtMainThreadHandOver.h"
#include "WindowBench.h"

namespace {

// Calls `seen` for each event of one type that the watched object gets.
class EventTimes : public QObject {
public:
    EventTimes(QEvent::Type type, std::function<void()> seen) : type_(type), seen_(std::move(seen)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == type_)
            seen_();
        return false;
    }

private:
    QEvent::Type type_;
    std::function<void()> seen_;
};

}  // namespace

int main(int argc, char** argv)
{
    const bench::BenchArguments arguments = bench::ReadBenchArguments(argc, argv, 2000, 2000);
    const int clicks = arguments.Count;
    bench::PrepareWindowBenchEnvironment(true);
    const bench::BusyCores busy(arguments.Busy);
    QApplication application(argc, argv);
    InstallQtMainThreadHandOver();

    bench::LinkedViewerProgram linked;
    if (!linked.Linked) {
        std::fprintf(stderr, "command_latency: the window did not link with the sample viewer program\n");
        return 1;
    }
    TMainForm& form = linked.Form;

    // The command ends when it switches the command group on again.
    bench::Clock::time_point groupOn;
    EventTimes panelEvents(QEvent::EnabledChange, [&] {
        if (form.ImageControlPanel->isEnabled())
            groupOn = bench::Clock::now();
    });
    form.ImageControlPanel->installEventFilter(&panelEvents);

    // The viewer's new image list reaches the text box.
    bench::Clock::time_point listShown;
    QObject::connect(form.Memo1, &QPlainTextEdit::textChanged, [&] { listShown = bench::Clock::now(); });

    std::vector<double> clickSamples, listSamples;
    bench::Clock::time_point timedFrom;
    for (int i = -clicks / 10; i < clicks; ++i) {  // the first tenth warms up
        if (i == 0)
            timedFrom = bench::Clock::now();
        const QString before = form.Memo1->toPlainText();
        const auto start = bench::Clock::now();
        QTest::mouseClick(form.NextImageButton, Qt::LeftButton);
        if (!bench::PumpUntil([&] { return form.ImageControlPanel->isEnabled(); })) {
            std::fprintf(stderr, "command_latency: click %d never ended\n", i);
            return 1;
        }
        if (i >= 0)
            clickSamples.push_back(bench::Microseconds(groupOn - start));
        if (!bench::PumpUntil([&] { return form.Memo1->toPlainText() != before; })) {
            std::fprintf(stderr, "command_latency: click %d brought no update from the viewer\n", i);
            return 1;
        }
        if (i >= 0)
            listSamples.push_back(bench::Microseconds(listShown - start));
        bench::PauseFor(std::chrono::milliseconds(2));  // the update's settings fetch
    }

    const bench::Clock::time_point timedTo = bench::Clock::now();
    const bench::Figures floor = bench::MeasureFloor(bench::FloorMode::Clicks, clicks);
    const bench::Clock::time_point rawFrom = bench::Clock::now();
    const bench::Figures raw = bench::MeasureRawRoundTrips(clicks);
    const bench::Clock::time_point rawTo = bench::Clock::now();

    const double click50 = bench::Percentile(clickSamples, 0.5), click99 = bench::Percentile(clickSamples, 0.99);
    std::printf("clicks: %d on Next, viewer in another process, loopback%s\n", clicks,
                arguments.Busy ? ", every core busy" : "");
    std::printf("click on Next to the command's end    p50=%.1fus p99=%.1fus\n", click50, click99);
    std::printf("click on Next to the new list shown   p50=%.1fus p99=%.1fus\n", bench::Percentile(listSamples, 0.5),
                bench::Percentile(listSamples, 0.99));
    std::printf("floor: plain Qt window, click to echo p50=%.1fus p99=%.1fus (median of 5 runs)\n", floor.P50Us,
                floor.P99Us);
    std::printf("raw: TCP round trip, two processes    p50=%.1fus p99=%.1fus (median of 5 runs)\n", raw.P50Us,
                raw.P99Us);
    // For scripts/perf-sched-clicks: where the clicks and the raw round trips
    // lie on the monotonic clock.
    std::printf("timed clicks: %d from %lld to %lld ns; raw round trips: %d from %lld to %lld ns\n", clicks,
                static_cast<long long>(timedFrom.time_since_epoch().count()),
                static_cast<long long>(timedTo.time_since_epoch().count()), bench::RawRoundTripsMeasured(clicks),
                static_cast<long long>(rawFrom.time_since_epoch().count()),
                static_cast<long long>(rawTo.time_since_epoch().count()));
    std::printf("click_us_p50=%.1f floor_us_p50=%.1f raw_us_p50=%.1f\n", click50, floor.P50Us, raw.P50Us);
    std::printf("click_vs_floor_p50=%.2f click_ratio_p50=%.2f\n", click50 / floor.P50Us, click50 / raw.P50Us);
    return 0;
}
