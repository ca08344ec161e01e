// The status feedback, with the real window and a sample viewer in this
// process on loopback:
//   latency     from the viewer setting its image-list text to Memo1 holding
//               the new lines with the settings applied (the settings fetch
//               included), beside a raw TCP round trip in the same run;
//   reader      the colon-list reader's throughput on a 1 MB text;
//   flood       5,000 updates a second for 10 s: every one handled, in order,
//               and the resident memory before, at its peak and after.
//
//   feedback [updates]       (default 2000; at least 2000)

#include <QApplication>
#include <atomic>
#include <cstdio>
#include <thread>

#include "ColonList.h"
#include "QtMainThreadHandOver.h"
#include "WindowBench.h"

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
    const int updates = std::max(2000, argc > 1 ? std::atoi(argv[1]) : 2000);
    bench::PrepareWindowBenchEnvironment(true);
    QApplication application(argc, argv);
    InstallQtMainThreadHandOver();

    bench::LinkedWindow linked;
    if (!linked.Linked) {
        std::fprintf(stderr, "feedback: the window did not link with the sample viewer\n");
        return 1;
    }
    TMainForm& form = linked.Form;
    viewer::SampleViewer* sampleViewer = linked.Viewer.get();

    // Which update the window handled last, and whether they came in order.
    long handled = -1;
    bool inOrder = true;
    auto handler = form.TetheringAppProfile1->OnResourceUpdated;
    form.TetheringAppProfile1->OnResourceUpdated = [&](TObject* sender, tether::TRemoteResource* resource) {
        handler(sender, resource);
        const std::string text = resource->Value.Text();
        const long sequence = std::strtol(text.c_str() + std::string("\"update ").size(), nullptr, 10);
        inOrder = inOrder && sequence == handled + 1;
        handled = sequence;
    };

    std::vector<double> feedbackSamples;
    long sequence = 0;
    for (int i = -updates / 10; i < updates; ++i, ++sequence) {
        const auto start = bench::Clock::now();
        sampleViewer->SetResourceText(kImageList, ImageListText(sequence));
        if (!bench::PumpUntil([&] { return handled == sequence; })) {
            std::fprintf(stderr, "feedback: update %ld never reached the window\n", sequence);
            return 1;
        }
        if (i >= 0)
            feedbackSamples.push_back(bench::Microseconds(bench::Clock::now() - start));
    }

    const std::vector<double> rawSamples = bench::RawRoundTrips(updates);

    const double mbPerSecond = ColonListMegabytesPerSecond();

    // The flood: a thread sets the text on a fixed schedule while the main
    // thread handles the updates.
    constexpr int kFloodRate = 5000;
    constexpr int kFloodSeconds = 10;
    const long floodFirst = sequence;
    const long floodLast = floodFirst + kFloodRate * kFloodSeconds - 1;
    const long rssBefore = bench::ResidentKiB();
    long rssPeak = rssBefore;
    std::thread flood([&] {
        const auto begin = bench::Clock::now();
        for (long s = floodFirst; s <= floodLast; ++s) {
            std::this_thread::sleep_until(begin + std::chrono::microseconds((s - floodFirst) * 1'000'000 / kFloodRate));
            sampleViewer->SetResourceText(kImageList, ImageListText(s));
        }
    });
    const auto floodStart = bench::Clock::now();
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { rssPeak = std::max(rssPeak, bench::ResidentKiB()); });
    sampler.start(250);
    const bool allHandled = bench::PumpUntil([&] { return handled == floodLast; }, 120000);
    const double floodSeconds = std::chrono::duration<double>(bench::Clock::now() - floodStart).count();
    flood.join();
    sampler.stop();
    const long rssAfter = bench::ResidentKiB();

    const double feedback50 = bench::Percentile(feedbackSamples, 0.5);
    const double feedback99 = bench::Percentile(feedbackSamples, 0.99);
    const double raw50 = bench::Percentile(rawSamples, 0.5), raw99 = bench::Percentile(rawSamples, 0.99);
    std::printf("updates: %d, loopback\n", updates);
    std::printf("viewer change to window updated   p50=%.1fus p99=%.1fus\n", feedback50, feedback99);
    std::printf("raw TCP round trip (baseline)     p50=%.1fus p99=%.1fus\n", raw50, raw99);
    std::printf(
        "flood: %d updates/s for %d s: %ld of %ld handled in %.1f s, %s; RSS %ld KiB before, %ld peak, "
        "%ld after\n",
        kFloodRate, kFloodSeconds, handled - floodFirst + 1, floodLast - floodFirst + 1, floodSeconds,
        inOrder ? "in order" : "OUT OF ORDER", rssBefore, rssPeak, rssAfter);
    std::printf("flood_handled=%ld flood_in_order=%d\n", handled - floodFirst + 1, inOrder && allHandled ? 1 : 0);
    std::printf("colon_list_mb_s=%.0f\n", mbPerSecond);
    std::printf("feedback_ratio_p50=%.2f\n", feedback50 / raw50);
    return allHandled && inOrder ? 0 : 1;
}
