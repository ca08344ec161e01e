// The parts of ChildProcess that are the same on every system: its output
// is read on a thread of its own into lines, so that reads can wait with a
// time limit on pipes of either kind.

#include "ChildProcess.h"

#include <algorithm>

namespace tavlore::test {

// Start comes before the thread because ReadUntilEnd reads through the native_ that Start fills.
// If Start throws, no thread exists yet that would need a join.
ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments, ChildOptions options)
    : keepReadLines_(options.keepReadLines)
{
    Start(program, arguments, options);
    reader_ = std::thread([this] { ReadUntilEnd(); });
}

ChildProcess::~ChildProcess()
{
    // A limit of zero polls once without sleeping, so a child that has already ended is not sent a
    // kill.
    if (!WaitForExit(std::chrono::milliseconds(0))) {
        Kill();
        WaitForExit(std::chrono::milliseconds(10000));
    }
    CloseInput();
    reader_.join();  // its output ends with it
    // Comes after the join because the reader uses the output handle until its last read.
    CloseNative();
}

void ChildProcess::ReadUntilEnd()
{
    // Adds one line, without its line end, as arrived `now`.
    auto add = [this](std::string text, Clock::time_point now) {
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        lines_.push_back({std::move(text), now});
    };
    char buffer[4096];
    for (long got; (got = ReadOutput(buffer, sizeof buffer)) > 0;) {
        // Taken before the lock, so a wait for the mutex does not make the lines look later. All
        // lines completed by one read share this time.
        const auto now = Clock::now();
        const std::lock_guard lock(mutex_);
        // A read can stop in the middle of a line: of "ab\ncd" the loop adds "ab" and leaves "cd"
        // here for the next read to complete.
        partial_.append(buffer, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1)
            add(partial_.substr(start, end - start), now);
        partial_.erase(0, start);
        changed_.notify_all();
    }
    const std::lock_guard lock(mutex_);
    if (!partial_.empty())
        add(std::move(partial_), Clock::now());
    partial_.clear();
    ended_ = true;
    changed_.notify_all();
}

std::optional<ChildProcess::Line> ChildProcess::ReadTimedLine(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return ended_ || read_ < lines_.size(); });
    // Lines still unread are handed out even after ended_ is set; only an empty backlog gives
    // nullopt.
    if (read_ == lines_.size())
        return std::nullopt;
    if (keepReadLines_)
        return lines_[read_++];
    // In this mode read_ stays 0 and the front line is removed instead, so comparing read_ with
    // lines_.size() works for both modes.
    Line line = std::move(lines_.front());
    lines_.erase(lines_.begin());
    return line;
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds limit)
{
    std::optional<Line> line = ReadTimedLine(limit);
    if (!line)
        return std::nullopt;
    return std::move(line->Text);
}

bool ChildProcess::OutputEnded()
{
    const std::lock_guard lock(mutex_);
    return ended_ && read_ == lines_.size();
}

bool ChildProcess::Saw(const std::string& part)
{
    const std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const Line& line) { return line.Text.find(part) != std::string::npos; });
}

std::string ChildProcess::Output()
{
    const std::lock_guard lock(mutex_);
    std::string all;
    for (const Line& line : lines_)
        all += line.Text + "\n";
    return all;
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // The code is kept once found, since PollExit may be able to report it only once (on
        // POSIX, waitpid reaps the child).
        if (!exitCode_)
            exitCode_ = PollExit();
        // Checked after the poll, so a zero limit still gets one poll. Running depends on that.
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
