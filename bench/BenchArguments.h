#pragma once

// The command line the benchmarks share, "[--busy] [count]", and the busy
// loops that --busy starts: one spinning thread per core of this machine, in
// a process of its own (busy_loop) that ends with the benchmark, and at the
// latest after an hour.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "ChildProcess.h"

namespace bench {

struct BenchArguments {
    bool Busy = false;
    int Count = 0;
};

// Reads "[--busy] [count]": the count is at least `least`, `fallback` when
// not given. Ends the program with a usage line on anything else.
inline BenchArguments ReadBenchArguments(int argc, char** argv, int fallback, int least)
{
    BenchArguments arguments{false, fallback};
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        const long count = std::strtol(argv[i], &end, 10);
        if (std::strcmp(argv[i], "--busy") == 0) {
            arguments.Busy = true;
        } else if (*argv[i] != '\0' && *end == '\0' && count > 0 && count < 100'000'000) {
            arguments.Count = static_cast<int>(count);
        } else {
            std::fprintf(stderr, "usage: %s [--busy] [count]  (count at least %d, default %d)\n", argv[0], least,
                         fallback);
            std::exit(2);
        }
    }
    arguments.Count = std::max(least, arguments.Count);
    return arguments;
}

// While it lives, every core spins in busy_loop (none when `busy` is false).
class BusyCores {
public:
    explicit BusyCores(bool busy)
    {
        if (!busy)
            return;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        loop_ = std::make_unique<tavlore::test::ChildProcess>(TAVLORE_BUSY_LOOP,
                                                              std::vector<std::string>{std::to_string(cores), "3600"});
        std::printf("busy: %u spinning threads beside the benchmark\n", cores);
    }
    ~BusyCores()
    {
        if (loop_)
            loop_->CloseInput();
    }

private:
    std::unique_ptr<tavlore::test::ChildProcess> loop_;
};

}  // namespace bench
