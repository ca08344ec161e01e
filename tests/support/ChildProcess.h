#pragma once

// A program started by a test or a benchmark in a process of its own, its
// standard input and output on pipes, on POSIX systems and on Windows alike.
// Its output is kept line by line, each line with the time it arrived. Every
// wait is bounded; the destructor kills a child that still runs.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavlore::test {

struct ChildOptions {
    // Changes to the environment the child inherits: a value sets the
    // variable, nullopt removes it.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    // Standard error into the output pipe too (else the child inherits this
    // process's standard error).
    bool mergeErrors = false;
    // > 0: the child may hold at most this many descriptors (POSIX only;
    // see kCanLimitOpenFiles).
    unsigned openFileLimit = 0;
    // False: a line is let go once read (ReadLine, ReadTimedLine), so Saw
    // and Output see only the lines not read yet; for a child that prints
    // without end while its reader keeps what it needs (a benchmark's flood).
    bool keepReadLines = true;
};

class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;
    struct Line {
        std::string Text;  // without the line end ("\n" or "\r\n")
        Clock::time_point Arrived;
    };

    // False on Windows, which has no limit of open handles to lower.
    static const bool kCanLimitOpenFiles;

    // Starts `program` with `arguments`; throws std::runtime_error naming
    // the program when it cannot.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments, ChildOptions options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Writes to its standard input; false when that is closed or broken.
    bool Write(const std::string& text);
    // Closes its standard input: it reads the end of input.
    void CloseInput();

    // The next line of its output not read yet; nullopt at the end of its
    // output or when `limit` passes first. A last line without a line end
    // comes once the output ends.
    std::optional<std::string> ReadLine(std::chrono::milliseconds limit);
    // The same with the time it arrived.
    std::optional<Line> ReadTimedLine(std::chrono::milliseconds limit);
    // True once its output ended and every line of it was read.
    bool OutputEnded();
    // Whether a line that arrived so far, read or not, holds `part`. Never waits.
    bool Saw(const std::string& part);
    // Every line that arrived so far, read or not, each ending in "\n".
    std::string Output();

    // Its exit code once it ended within `limit` (128 + the signal number
    // when a signal ended it on POSIX); nullopt while it still runs.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit);
    bool Running();
    void Kill();

    // Asks it to end as a user of the system would: SIGTERM on POSIX,
    // Ctrl+Break on Windows. False where that cannot be delivered (on
    // Windows when this process has no console, as under Wine).
    bool RequestStop();
    // SIGINT on POSIX; false on Windows, where Ctrl+C cannot be sent to
    // one process alone.
    bool Interrupt();
    // Stops it (SIGSTOP) and waits, bounded, until every thread of it has
    // stopped: it answers nothing until Resume. False where that cannot be
    // done (Windows) or it did not stop in time.
    bool Suspend();
    bool Resume();

    // The processor time it used so far, user and system.
    std::chrono::milliseconds CpuTime() const;
    long Id() const;

private:
    struct Native;  // the system's handles: posix/ChildProcess.cpp, win/ChildProcess.cpp
    struct NativeDeleter {
        void operator()(Native* native) const;
    };

    // Implemented per system.
    void Start(const std::string& program, const std::vector<std::string>& arguments, const ChildOptions& options);
    long ReadOutput(char* buffer, std::size_t size);  // blocking; 0 at the end
    std::optional<int> PollExit();
    void CloseNative();

    void ReadUntilEnd();

    std::unique_ptr<Native, NativeDeleter> native_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Line> lines_;  // every whole line so far
    std::size_t read_ = 0;     // lines_ read by ReadLine
    std::string partial_;      // the start of the next line
    bool ended_ = false;
    std::optional<int> exitCode_;
    bool keepReadLines_ = true;
};

}  // namespace tavlore::test
