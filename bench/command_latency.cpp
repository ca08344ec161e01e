// How long a command holds the window: from a click on Next to the return of
// its handler, with the real window and a sample viewer in this process on
// loopback, beside a raw TCP round trip of the same size measured in the
// same run. Between clicks the viewer's update is handled, so each click
// starts from a quiet window.
//
//   command_latency [clicks]       (default 2000; at least 2000)

#include <QApplication>
#include <QTest>
#include <cstdio>

#include "QtMainThreadHandOver.h"
#include "WindowBench.h"

int main(int argc, char** argv)
{
    const int clicks = std::max(2000, argc > 1 ? std::atoi(argv[1]) : 2000);
    bench::PrepareWindowBenchEnvironment(true);
    QApplication application(argc, argv);
    InstallQtMainThreadHandOver();

    bench::LinkedWindow linked;
    if (!linked.Linked) {
        std::fprintf(stderr, "command_latency: the window did not link with the sample viewer\n");
        return 1;
    }
    TMainForm& form = linked.Form;

    std::vector<double> clickSamples;
    for (int i = -clicks / 10; i < clicks; ++i) {  // the first tenth warms up
        const QString before = form.Memo1->toPlainText();
        const auto start = bench::Clock::now();
        QTest::mouseClick(form.NextImageButton, Qt::LeftButton);
        const auto returned = bench::Clock::now();
        if (i >= 0)
            clickSamples.push_back(bench::Microseconds(returned - start));
        if (!bench::PumpUntil([&] { return form.Memo1->toPlainText() != before; })) {
            std::fprintf(stderr, "command_latency: click %d brought no update from the viewer\n", i);
            return 1;
        }
    }

    const std::vector<double> rawSamples = bench::RawRoundTrips(clicks);

    const double click50 = bench::Percentile(clickSamples, 0.5), click99 = bench::Percentile(clickSamples, 0.99);
    const double raw50 = bench::Percentile(rawSamples, 0.5), raw99 = bench::Percentile(rawSamples, 0.99);
    std::printf("clicks: %d on Next, loopback\n", clicks);
    std::printf("click on Next to handler return   p50=%.1fus p99=%.1fus\n", click50, click99);
    std::printf("raw TCP round trip (baseline)     p50=%.1fus p99=%.1fus\n", raw50, raw99);
    std::printf("click_ratio_p50=%.2f click_ratio_p99=%.2f\n", click50 / raw50, click99 / raw99);
    return 0;
}
