/*
 * Runs a child program with pipes on its standard input and output and turns its output into a
 * list of time-stamped lines. The reader thread appends to lines_ and signals arrived_, on which
 * the waiting methods sleep. Lines are never removed, so an index stays valid. Writing has a mutex
 * of its own, so a blocked command does not hold up the reader.
 */
#include "ViewerProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace bench {

ViewerProcess::ViewerProcess(const std::string& program, const std::vector<std::string>& arguments)
{
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0)
        throw std::runtime_error("viewer process: no pipe");
    // Filled before fork, so the child allocates nothing before execv. The pointers borrow from
    // the parameters.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("viewer process: fork failed");
    // Both sides close the pipe ends they don't use: a write end left open in the parent would
    // keep Read from seeing the end of the output.
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[0]);
        ::close(in[1]);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    reader_ = std::thread([this] { Read(); });
}

ViewerProcess::~ViewerProcess()
{
    Command("shutdown");
    int status = 0;
    bool exited = false;
    for (int i = 0; i < 300 && !exited; ++i) {  // at most 3 s
        // With WNOHANG, waitpid gives 0 while the child still runs and its pid once it has been
        // reaped.
        exited = ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (!exited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!exited) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    ::close(input_);
    reader_.join();  // the pipe closed with the process
    ::close(output_);
}

void ViewerProcess::Command(const std::string& line)
{
    const std::string text = line + "\n";
    // Held for the whole line, so commands from several threads don't mix even when a write is
    // partial.
    std::lock_guard lock(inputMutex_);
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(input_, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // the viewer is gone
        written += static_cast<std::size_t>(n);
    }
}

void ViewerProcess::Read()
{
    std::string pending;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Taken before the lock, so waiting for it doesn't count. Lines completed by the same read
        // share this time.
        const auto now = Clock::now();
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        std::lock_guard lock(mutex_);
        // From "ok next\nshown a\nsho", "shown a" is stored and "sho" stays in pending until its
        // line break arrives.
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            if (pending.compare(start, 3, "ok ") != 0)  // a command's acknowledgement: not kept
                lines_.push_back({pending.substr(start, end - start), now});
        pending.erase(0, start);
        arrived_.notify_all();
    }
    std::lock_guard lock(mutex_);
    // Wakes waiters at once, instead of leaving them to their limit.
    ended_ = true;
    arrived_.notify_all();
}

std::size_t ViewerProcess::LineCount() const
{
    std::lock_guard lock(mutex_);
    return lines_.size();
}

bool ViewerProcess::WaitForLine(std::size_t index, std::chrono::milliseconds limit, Line& line) const
{
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, limit, [&] { return lines_.size() > index || ended_; }) || lines_.size() <= index)
        return false;
    line = lines_[index];
    return true;
}

long ViewerProcess::WaitForPrefix(const std::string& prefix, std::size_t from, std::chrono::milliseconds limit,
                                  Line* found) const
{
    const auto deadline = Clock::now() + limit;
    std::unique_lock lock(mutex_);
    // i outlives each wait, so no line is compared twice. A limit of 0 still checks the lines
    // already there, which lets a caller poll.
    for (std::size_t i = from;;) {
        for (; i < lines_.size(); ++i)
            if (lines_[i].Text.rfind(prefix, 0) == 0) {
                if (found)
                    *found = lines_[i];
                return static_cast<long>(i);
            }
        if (ended_ || !arrived_.wait_until(lock, deadline, [&] { return lines_.size() > i || ended_; }))
            return -1;
    }
}

}  // namespace bench
