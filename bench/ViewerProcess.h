#pragma once

// A viewer program in a process of its own, as a user has it: its standard
// input takes commands (from any thread), and its output lines are kept with
// the time each arrived, so a benchmark can time the viewer's event lines
// (such as "shown <image>"). The acknowledgements of commands ("ok
// <command>") are not kept, so a flood of commands costs no memory as long
// as someone takes the lines (LineCount).

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace bench {

class ViewerProcess {
public:
    using Line = tavlore::test::ChildProcess::Line;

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
    std::size_t LineCount();
    // The first line from `from` on that starts with `prefix`, waiting at
    // most `limit`; its index, or -1.
    long WaitForPrefix(const std::string& prefix, std::size_t from, std::chrono::milliseconds limit,
                       Line* found = nullptr);

private:
    // Keeps the next line that arrives within `limit`; false when none did.
    bool TakeLine(std::chrono::milliseconds limit);

    tavlore::test::ChildProcess process_;
    std::mutex inputMutex_;
    std::vector<Line> lines_;
};

}  // namespace bench
