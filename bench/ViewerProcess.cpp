/*
 * Runs a viewer as a child process, writes commands to its input and collects its timed output
 * lines. Output is read only when LineCount or WaitForPrefix asks for it, both through TakeLine,
 * which appends to a list that never shrinks, so an index stays valid.
 */
#include "ViewerProcess.h"

#include <algorithm>

namespace bench {

using Clock = tavlore::test::ChildProcess::Clock;

ViewerProcess::ViewerProcess(const std::string& program, const std::vector<std::string>& arguments)
    : process_(program, arguments,
               {.environment = {}, .mergeErrors = false, .openFileLimit = 0, .keepReadLines = false})
{
}

ViewerProcess::~ViewerProcess()
{
    Command("shutdown");
    process_.WaitForExit(std::chrono::seconds(3));  // then the child process kills it
}

void ViewerProcess::Command(const std::string& line)
{
    // Guards writing only; lines_ has no lock, so keep the reading methods to one thread.
    std::lock_guard lock(inputMutex_);
    process_.Write(line + "\n");  // false when the viewer is gone
}

bool ViewerProcess::TakeLine(std::chrono::milliseconds limit)
{
    // One deadline covers the whole call, so skipped acknowledgements do not restart the wait.
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        auto line = process_.ReadTimedLine(std::max(left, std::chrono::milliseconds(0)));
        if (!line)
            return false;
        if (line->Text.starts_with("ok "))
            continue;  // a command's acknowledgement: not kept
        lines_.push_back(std::move(*line));
        return true;
    }
}

std::size_t ViewerProcess::LineCount()
{
    while (TakeLine(std::chrono::milliseconds(0))) {
    }
    return lines_.size();
}

// Searches the lines already kept before waiting for more. Pass a LineCount taken before a command
// to ignore older matches: with 3 lines kept, from = 3 looks at new ones only. Lines read without
// a match stay kept, also after a timeout.
long ViewerProcess::WaitForPrefix(const std::string& prefix, std::size_t from, std::chrono::milliseconds limit,
                                  Line* found)
{
    const auto deadline = Clock::now() + limit;
    for (std::size_t i = from;; ++i) {
        while (i >= lines_.size()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (!TakeLine(std::max(left, std::chrono::milliseconds(0))))
                return -1;
        }
        if (lines_[i].Text.starts_with(prefix)) {
            if (found)
                *found = lines_[i];
            return static_cast<long>(i);
        }
    }
}

}  // namespace bench
