/*
 * Times raw echo round trips here and has floor_window time a plain window's, in several short
 * runs whose medians become one pair of figures. The requested count is shared out among the runs,
 * and each run starts a fresh child process.
 */
#include "Baselines.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "EchoPeer.h"

namespace bench {

namespace {

// Takes the upper middle value, index 2 of five or of four; the list must not be empty.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Figures MedianOf(const std::vector<Figures>& runs)
{
    // Each percentile gets its own median, so the returned pair may mix two different runs.
    std::vector<double> p50s, p99s;
    for (const Figures& run : runs) {
        p50s.push_back(run.P50Us);
        p99s.push_back(run.P99Us);
    }
    return {Median(p50s), Median(p99s)};
}

// One floor_window run; its last line is "floor_us_p50=<x> floor_us_p99=<y>".
Figures FloorRun(FloorMode mode, int count)
{
    tavlore::test::ChildProcess floor(TAVLORE_FLOOR_WINDOW,
                                      {mode == FloorMode::Clicks ? "clicks" : "pushes", std::to_string(count)});
    std::string last;
    while (auto line = floor.ReadLine(std::chrono::seconds(120)))
        last = *line;
    Figures figures;
    if (std::sscanf(last.c_str(), "floor_us_p50=%lf floor_us_p99=%lf", &figures.P50Us, &figures.P99Us) != 2 ||
        floor.WaitForExit(std::chrono::seconds(10)) != 0)
        throw std::runtime_error("floor_window failed: " + last);
    return figures;
}

}  // namespace

namespace {

// Never below 100: 2000 over 5 runs gives 400 each, but 300 over 5 gives 100, not 60.
int RoundTripsPerRun(int roundTrips, int runs)
{
    return std::max(100, roundTrips / runs);
}

}  // namespace

// Must match the loop in MeasureRawRoundTrips: 2000 over 5 runs makes 5 * (400 + 40) = 2200.
int RawRoundTripsMeasured(int roundTrips, int runs)
{
    const int perRun = RoundTripsPerRun(roundTrips, runs);
    return runs * (perRun + perRun / 10);
}

Figures MeasureRawRoundTrips(int roundTrips, int runs)
{
    std::vector<Figures> figures;
    const int perRun = RoundTripsPerRun(roundTrips, runs);
    for (int run = 0; run < runs; ++run) {
        EchoPeer peer;
        std::vector<double> samples;
        // Negative i are warm-up exchanges, made but not recorded: perRun 400 starts at -40.
        for (int i = -perRun / 10; i < perRun; ++i) {
            const auto start = std::chrono::steady_clock::now();
            peer.RoundTrip();
            if (i >= 0)
                samples.push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        // Sorted so that percentiles are plain indexes: of 400 samples, p50 is index 200 and p99
        // index 396.
        std::sort(samples.begin(), samples.end());
        figures.push_back({samples[samples.size() / 2], samples[samples.size() * 99 / 100]});
    }
    return MedianOf(figures);
}

Figures MeasureFloor(FloorMode mode, int count, int runs)
{
    std::vector<Figures> figures;
    for (int run = 0; run < runs; ++run)
        figures.push_back(FloorRun(mode, std::max(100, count / runs)));
    return MedianOf(figures);
}

}  // namespace bench
