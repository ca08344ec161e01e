#pragma once

// Small pieces the window benchmarks share: percentiles, a Qt event pump
// without the sleeps of QTest's waits, and the process's resident memory.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// The q-quantile (0..1) of the samples.
inline double Percentile(std::vector<double> samples, double q)
{
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))];
}

// Processes Qt events, waiting for them without polling sleeps, until
// `condition` holds or `limitMs` passes; returns whether it holds.
inline bool PumpUntil(const std::function<bool()>& condition, int limitMs = 10000)
{
    QTimer tick;  // wakes the wait now and then, so the limit is seen
    tick.start(20);
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Processes Qt events for `duration`, without sleeping between rounds.
inline void PumpFor(std::chrono::milliseconds duration)
{
    const auto end = Clock::now() + duration;
    for (auto now = Clock::now(); now < end; now = Clock::now())
        QCoreApplication::processEvents(
            QEventLoop::AllEvents,
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1);
}

// Runs the event loop for `duration`, sleeping while nothing comes (unlike
// PumpFor): a pause between two timed exchanges that leaves the scheduler's
// view of this process as a user's idle window gives it.
inline void PauseFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Resident memory of this process, in KiB (0 when it cannot be read).
inline long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

}  // namespace bench
