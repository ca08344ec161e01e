// How long a command takes as the user has it: from a click on Next to the
// command's end (the command group enabled again once the viewer's reply is
// back), with the real window in this process and the sample viewer program
// in another, on loopback, beside a raw TCP round trip of the same size
// measured in the same run. The end is taken from the command group's own
// enabled-change event. Between clicks the viewer's update is handled,
// so each click starts from a quiet window.
//
//   command_latency [clicks]       (default 2000; at least 2000)

#include <QApplication>
#include <QTest>
#include <cstdio>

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
    const int clicks = std::max(2000, argc > 1 ? std::atoi(argv[1]) : 2000);
    bench::PrepareWindowBenchEnvironment(true);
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
    for (int i = -clicks / 10; i < clicks; ++i) {  // the first tenth warms up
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
        bench::PumpFor(std::chrono::milliseconds(2));  // the update's settings fetch
    }

    const std::vector<double> rawSamples = bench::RawRoundTrips(clicks);

    const double click50 = bench::Percentile(clickSamples, 0.5), click99 = bench::Percentile(clickSamples, 0.99);
    const double raw50 = bench::Percentile(rawSamples, 0.5), raw99 = bench::Percentile(rawSamples, 0.99);
    std::printf("clicks: %d on Next, viewer in another process, loopback\n", clicks);
    std::printf("click on Next to the command's end  p50=%.1fus p99=%.1fus\n", click50, click99);
    std::printf("click on Next to the new list shown p50=%.1fus p99=%.1fus\n", bench::Percentile(listSamples, 0.5),
                bench::Percentile(listSamples, 0.99));
    std::printf("raw TCP round trip (baseline)       p50=%.1fus p99=%.1fus\n", raw50, raw99);
    std::printf("click_ratio_p50=%.2f click_ratio_p99=%.2f\n", click50 / raw50, click99 / raw99);
    return 0;
}
