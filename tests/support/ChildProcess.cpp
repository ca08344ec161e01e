// The parts of ChildProcess that are the same on every system: its output
// is read on a thread of its own into lines, so that reads can wait with a
// time limit on pipes of either kind.

#include "ChildProcess.h"

#include <algorithm>

namespace tavlore::test {

using Clock = std::chrono::steady_clock;

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments, ChildOptions options)
{
    Start(program, arguments, options);
    reader_ = std::thread([this] { ReadUntilEnd(); });
}

ChildProcess::~ChildProcess()
{
    if (!WaitForExit(std::chrono::milliseconds(0))) {
        Kill();
        WaitForExit(std::chrono::milliseconds(10000));
    }
    CloseInput();
    reader_.join();  // its output ends with it
    CloseNative();
}

void ChildProcess::ReadUntilEnd()
{
    char buffer[4096];
    for (long got; (got = ReadOutput(buffer, sizeof buffer)) > 0;) {
        const std::lock_guard lock(mutex_);
        pending_.append(buffer, static_cast<std::size_t>(got));
        changed_.notify_all();
    }
    const std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return ended_ || pending_.find('\n') != std::string::npos; });
    std::size_t end = pending_.find('\n');
    if (end == std::string::npos) {
        if (!ended_ || pending_.empty())
            return std::nullopt;
        end = pending_.size();
    }
    std::string line = pending_.substr(0, end);
    pending_.erase(0, std::min(end + 1, pending_.size()));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

bool ChildProcess::OutputEnded()
{
    const std::lock_guard lock(mutex_);
    return ended_ && pending_.empty();
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (!exitCode_)
            exitCode_ = PollExit();
        if (exitCode_ || Clock::now() >= deadline)
            return exitCode_;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool ChildProcess::Running()
{
    return !WaitForExit(std::chrono::milliseconds(0));
}

}  // namespace tavlore::test
