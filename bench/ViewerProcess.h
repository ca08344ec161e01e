#pragma once

// A viewer program in a process of its own, as a user has it: its standard
// input takes commands (from any thread), and a reader thread collects its
// standard output line by line, each with the time it arrived, so a
// benchmark can time the viewer's event lines (such as "shown <image>").
// The acknowledgements of commands ("ok <command>") are not kept.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class ViewerProcess {
public:
    using Clock = std::chrono::steady_clock;
    struct Line {
        std::string Text;
        Clock::time_point Arrived;
    };

    // Starts `program` with `arguments`; the environment is this process's.
    ViewerProcess(const std::string& program, const std::vector<std::string>& arguments);
    // Asks the viewer to announce its shutdown and waits for it (bounded),
    // then ends it for good.
    ~ViewerProcess();
    ViewerProcess(const ViewerProcess&) = delete;
    ViewerProcess& operator=(const ViewerProcess&) = delete;

    // One command line on the viewer's standard input.
    void Command(const std::string& line);

    // How many lines have arrived so far.
    std::size_t LineCount() const;
    // The line at `index` once it has arrived, waiting at most `limit`;
    // false when it has not.
    bool WaitForLine(std::size_t index, std::chrono::milliseconds limit, Line& line) const;
    // The first line from `from` on that starts with `prefix`, waiting at
    // most `limit`; its index, or -1.
    long WaitForPrefix(const std::string& prefix, std::size_t from, std::chrono::milliseconds limit,
                       Line* found = nullptr) const;

private:
    void Read();

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::mutex inputMutex_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<Line> lines_;
    bool ended_ = false;
    std::thread reader_;
};

}  // namespace bench
