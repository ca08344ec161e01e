// The status feedback, with the real window in this process and the sample
// viewer program in another, on loopback:
//   latency     from telling the viewer (on its standard input) to publish a
//               new image-list text to Memo1 holding the new lines with the
//               settings applied (the settings fetch included), beside the
//               two baselines of Baselines.h in the same run: the floor, a
//               plain Qt window whose peer process is told to send a message
//               and which answers it with one request of its own, and the
//               raw round trip between two processes;
//   reader      the colon-list reader's throughput on a 1 MB text;
//   flood       5,000 updates a second for 10 s: how long after the last one
//               was sent the window shows it, and how far the resident memory
//               rose above its value before the flood.
//
//   feedback [--busy] [updates]       (default 2000; at least 2000)
//
// --busy keeps every core busy meanwhile (busy_loop). The last line is
// feedback_vs_floor_p50=<x> feedback_ratio_p50=<y>.

#include <QApplication>
#include <atomic>
#include <cstdio>
#include <thread>

#include "Baselines.h"
#include "BenchArguments.h"
#include "QtMainThreadHandOver.h"
#include "WindowBench.h"
#include "remote/ColonList.h"

namespace {

const std::string kImageList = "CurrentPrevNextImageListOkToSent";

std::string ImageListText(long sequence)
{
    return "\"update " + std::to_string(sequence) + ".jpg\":previous.jpg:next.jpg";
}

// About 1 MB of image-list items: plain, quoted with blanks, and quoted with
// ':' and doubled quotes.
std::string MegabyteOfItems()
{
    std::string text;
    for (int i = 0; text.size() < (1 << 20); ++i) {
        if (i)
            text += ':';
        switch (i % 3) {
            case 0:
                text += "holiday_" + std::to_string(i) + ".jpg";
                break;
            case 1:
                text += "\"Beach day " + std::to_string(i) + ".png\"";
                break;
            default:
                text += "\"C:\\photos\\\"\"best\"\" " + std::to_string(i) + ".jpg\"";
                break;
        }
    }
    return text;
}

double ColonListMegabytesPerSecond()
{
    const std::string text = MegabyteOfItems();
    std::size_t items = 0;
    const int runs = 200;
    const auto start = bench::Clock::now();
    for (int run = 0; run < runs; ++run)
        items += remote::SplitColonList(text).size();
    const double seconds = std::chrono::duration<double>(bench::Clock::now() - start).count();
    if (items == 0)
        std::fprintf(stderr, "feedback: the reader found no items\n");
    return static_cast<double>(text.size()) * runs / seconds / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    const bench::BenchArguments arguments = bench::ReadBenchArguments(argc, argv, 2000, 2000);
    const int updates = arguments.Count;
    bench::PrepareWindowBenchEnvironment(true);
    const bench::BusyCores busy(arguments.Busy);
    QApplication application(argc, argv);
    InstallQtMainThreadHandOver();

    bench::LinkedViewerProgram linked;
    if (!linked.Linked) {
        std::fprintf(stderr, "feedback: the window did not link with the sample viewer program\n");
        return 1;
    }
    TMainForm& form = linked.Form;
    bench::ViewerProcess& viewerProgram = linked.Viewer;

    // Latency: each update flips the full-screen field of the settings first,
    // so the window is up to date once both the list and that field are.
    std::vector<double> feedbackSamples;
    long sequence = 0;
    for (int i = -updates / 10; i < updates; ++i, ++sequence) {
        const bool fullScreen = sequence % 2 == 0;
        const QString firstLine = QStringLiteral("update %1.jpg").arg(sequence);
        const auto start = bench::Clock::now();
        // Both commands in one write, as the floor's peer gets its one.
        viewerProgram.Command(std::string("set-settings True:False:False:False:False:") +
                              (fullScreen ? "True" : "False") + "\nset-image-list " + ImageListText(sequence));
        if (!bench::PumpUntil([&] {
                return form.FullScreenVisible == fullScreen && form.Memo1->toPlainText().startsWith(firstLine + '\n');
            })) {
            std::fprintf(stderr, "feedback: update %ld never reached the window\n", sequence);
            return 1;
        }
        if (i >= 0)
            feedbackSamples.push_back(bench::Microseconds(bench::Clock::now() - start));
    }

    const bench::Figures floor = bench::MeasureFloor(bench::FloorMode::Pushes, updates);
    const bench::Figures raw = bench::MeasureRawRoundTrips(updates);

    const double mbPerSecond = ColonListMegabytesPerSecond();

    // The flood: a thread has the viewer publish on a fixed schedule while
    // the main thread runs the window.
    constexpr int kFloodRate = 5000;
    constexpr int kFloodSeconds = 10;
    const long floodFirst = sequence;
    const long floodLast = floodFirst + kFloodRate * kFloodSeconds - 1;
    const QString lastFirstLine = QStringLiteral("update %1.jpg").arg(floodLast);
    bench::PumpFor(std::chrono::milliseconds(500));
    const long rssBefore = bench::ResidentKiB();
    long rssPeak = rssBefore;
    std::atomic<bool> sent{false};
    bench::Clock::time_point lastSent;
    std::thread flood([&] {
        const auto begin = bench::Clock::now();
        for (long s = floodFirst; s <= floodLast; ++s) {
            std::this_thread::sleep_until(begin + std::chrono::microseconds((s - floodFirst) * 1'000'000 / kFloodRate));
            viewerProgram.Command("set-image-list " + ImageListText(s));
        }
        lastSent = bench::Clock::now();
        sent = true;
    });
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        viewerProgram.LineCount();  // lets the acknowledgements go: the figure is the window's memory
        rssPeak = std::max(rssPeak, bench::ResidentKiB());
    });
    sampler.start(100);
    const bool current =
        bench::PumpUntil([&] { return sent && form.Memo1->toPlainText().startsWith(lastFirstLine + '\n'); }, 120000);
    const auto currentAt = bench::Clock::now();
    flood.join();
    sampler.stop();
    rssPeak = std::max(rssPeak, bench::ResidentKiB());
    const double lagMs = std::chrono::duration<double, std::milli>(currentAt - lastSent).count();
    const double growthMb = static_cast<double>(rssPeak - rssBefore) / 1024.0;

    const double feedback50 = bench::Percentile(feedbackSamples, 0.5);
    const double feedback99 = bench::Percentile(feedbackSamples, 0.99);
    std::printf("updates: %d, viewer in another process, loopback%s\n", updates,
                arguments.Busy ? ", every core busy" : "");
    std::printf("viewer told to change to window updated    p50=%.1fus p99=%.1fus\n", feedback50, feedback99);
    std::printf("floor: peer told to send, fetch, handled   p50=%.1fus p99=%.1fus (median of 5 runs)\n", floor.P50Us,
                floor.P99Us);
    std::printf("raw: TCP round trip, two processes         p50=%.1fus p99=%.1fus (median of 5 runs)\n", raw.P50Us,
                raw.P99Us);
    std::printf(
        "flood: %d updates/s for %d s: the last one shown %.0f ms after it was sent%s; RSS %ld KiB before, "
        "%ld at the peak\n",
        kFloodRate, kFloodSeconds, lagMs, current ? "" : " (NEVER: gave up after 120 s)", rssBefore, rssPeak);
    std::printf("colon_list_mb_s=%.0f\n", mbPerSecond);
    std::printf("flood_lag_ms=%.0f flood_rss_growth_mb=%.1f\n", lagMs, growthMb);
    std::printf("feedback_us_p50=%.1f floor_us_p50=%.1f raw_us_p50=%.1f\n", feedback50, floor.P50Us, raw.P50Us);
    std::printf("feedback_vs_floor_p50=%.2f feedback_ratio_p50=%.2f\n", feedback50 / floor.P50Us,
                feedback50 / raw.P50Us);
    return current ? 0 : 1;
}
