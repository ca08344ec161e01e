// Keeps cores busy for the benchmarks' runs "with both cores busy": spins
// `threads` threads at normal priority until its standard input ends or
// `seconds` have passed, whichever comes first, so it never outlives a
// benchmark that forgot it by long.
//
//   busy_loop <threads> <seconds>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    const int threads = argc > 1 ? std::atoi(argv[1]) : 0;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 0;
    if (threads < 1 || threads > 64 || seconds < 1 || seconds > 3600) {
        std::fputs("usage: busy_loop <threads 1-64> <seconds 1-3600>\n", stderr);
        return 2;
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
    for (int i = 0; i < threads; ++i)
        spinners.emplace_back([&stop] {
            volatile unsigned long spins = 0;
            while (!stop.load(std::memory_order_relaxed))
                spins = spins + 1;
        });
    std::thread watch([&stop] {
        char c;
        while (::read(STDIN_FILENO, &c, 1) > 0) {
        }
        stop = true;
    });
    watch.detach();  // ends with the process
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!stop && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
    for (auto& spinner : spinners)
        spinner.join();
    return 0;
}
