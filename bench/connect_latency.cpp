// How long Connect takes, from the click to the viewer's confirmation of the
// image-list subscription, with the remote's real window and a sample viewer
// in this process on loopback, at the real search time.
//
// The search always runs its full 2900 ms, so the figure that tells how fast
// the link is made is what follows the end of the search: pairing, profile
// discovery, profile connection, resource fetch and subscription. It is
// printed beside the search time as the baseline.

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Main.h"
#include "OffscreenScreen.h"
#include "QtMainThreadHandOver.h"
#include "SampleViewer.h"
#include "TetherTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    setenv("TETHER_LOOPBACK_ONLY", "1", 1);
    setenv("TETHER_PORT_BASE", std::to_string(tavlore::test::ReservePortBase()).c_str(), 1);
    setenv("TETHER_PASSWORD", tavlore::test::kTestPassword.c_str(), 1);
    tavlore::test::UseOffscreenScreen();  // large enough for the main window
    QApplication application(argc, argv);
    InstallQtMainThreadHandOver();

    viewer::ViewerOptions options;
    options.Settings = tether::ProcessTetheringSettings();
    options.Log = [](const std::string&) {};
    viewer::SampleViewer sampleViewer(options);
    sampleViewer.Start();

    TMainForm form;
    form.show();
    Clock::time_point searchEnded;
    auto linkHandler = form.Controller->TetheringManager1->OnEndManagersDiscovery;
    form.Controller->TetheringManager1->OnEndManagersDiscovery =
        [&](TObject* sender, const tether::TTetheringManagerInfoList& managers) {
            searchEnded = Clock::now();
            linkHandler(sender, managers);
        };

    std::vector<double> total;
    std::vector<double> search;
    std::vector<double> link;
    for (int run = 0; run < runs; ++run) {
        const int subscriptions = sampleViewer.Subscriptions();
        const auto clicked = Clock::now();
        form.ConnectButton->click();
        if (!QTest::qWaitFor([&] { return sampleViewer.Subscriptions() > subscriptions; }, 15000)) {
            std::fprintf(stderr, "connect_latency: run %d: the viewer saw no subscription within 15 s\n", run + 1);
            return 1;
        }
        const auto subscribed = Clock::now();
        total.push_back(Milliseconds(subscribed - clicked));
        search.push_back(Milliseconds(searchEnded - clicked));
        link.push_back(Milliseconds(subscribed - searchEnded));
    }

    std::printf("runs: %d (Connect pressed while linked after the first)\n", runs);
    std::printf("click to subscription   p50 %8.1f ms\n", Median(total));
    std::printf("  search (baseline)     p50 %8.1f ms\n", Median(search));
    std::printf("  search end to linked  p50 %8.1f ms\n", Median(link));
    std::printf("connect_ms_p50=%.1f search_ms_p50=%.1f link_ms_p50=%.1f\n", Median(total), Median(search),
                Median(link));
    return 0;
}
