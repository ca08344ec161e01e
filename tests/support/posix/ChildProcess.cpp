// ChildProcess on POSIX systems: fork and exec with pipes, signals, and the
// processor time from /proc.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "ChildProcess.h"

extern char** environ;

namespace tavlore::test {

const bool ChildProcess::kCanLimitOpenFiles = true;

// A descriptor of -1 means closed or never opened.
struct ChildProcess::Native {
    pid_t pid = -1;
    int input = -1;   // its standard input
    int output = -1;  // its standard output (and error)
};

// Defined here, where Native is a complete type; the header only declares it.
void ChildProcess::NativeDeleter::operator()(Native* native) const
{
    delete native;
}

namespace {

std::vector<std::string> EnvironmentWith(const ChildOptions& options)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        bool changed = false;
        // The name must be followed directly by '=', so a change to HOME leaves HOME_DIR alone.
        // The index stays within the entry because the comparison before it matched the whole
        // name.
        for (const auto& [name, value] : options.environment)
            changed = changed || (std::strncmp(*entry, name.c_str(), name.size()) == 0 && (*entry)[name.size()] == '=');
        if (!changed)
            result.emplace_back(*entry);
    }
    for (const auto& [name, value] : options.environment)
        if (value)
            result.push_back(name + "=" + *value);
    return result;
}

// The pointers lead into the strings themselves, so the vector must stay alive and unchanged until
// execve. The null at the end is what execve needs to find the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

void ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         const ChildOptions& options)
{
    // The signal setting holds for the whole process, so it is made once, at the first start.
    static const bool ignoresBrokenPipes = [] {
        ::signal(SIGPIPE, SIG_IGN);  // a write to a child that ended fails instead
        return true;
    }();
    (void)ignoresBrokenPipes;
    native_.reset(new Native);
    // Everything the child needs is made before fork: after it, only calls
    // that are safe in a copy of a threaded process.
    std::vector<std::string> argumentStrings{program};
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentStrings = EnvironmentWith(options);
    const std::vector<char*> argv = Pointers(argumentStrings);
    const std::vector<char*> envp = Pointers(environmentStrings);
    int input[2];
    int output[2];
    // Close-on-exec keeps these ends out of other children, where an inherited copy could hide the
    // end of input or output. The copies that dup2 makes on 0 and 1 do not carry the flag and so
    // survive execve.
    if (::pipe2(input, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot start " + program + ": no pipe");
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        throw std::runtime_error("cannot start " + program + ": no pipe");
    }
    const rlim_t limit = options.openFileLimit;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(input[0], 0);
        ::dup2(output[1], 1);
        if (options.mergeErrors)
            ::dup2(output[1], 2);
        const rlimit files{limit, limit};
        // After fork a failure can only show as an exit code: 126 when the limit cannot be set,
        // 127 when execve fails. _exit skips the exit handlers copied from the parent, such as the
        // one that removes the test configuration folder.
        if (limit > 0 && ::setrlimit(RLIMIT_NOFILE, &files) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    // The parent has just closed its copies of the child's ends; with its own write end still
    // open, ReadOutput would never see the end of the output.
    native_->pid = pid;
    native_->input = input[1];
    native_->output = output[0];
    if (pid < 0) {
        // A constructor that throws gets no destructor call, so the pipe ends stored just above
        // are closed here.
        CloseNative();
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(errno));
    }
}

long ChildProcess::ReadOutput(char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(native_->output, buffer, size);
        // Only an interrupted read is tried again; any other error is reported as the end of the
        // output, which lets the reader thread finish.
        if (got >= 0 || errno != EINTR)
            return got > 0 ? static_cast<long>(got) : 0;
    }
}

bool ChildProcess::Write(const std::string& text)
{
    std::size_t written = 0;
    // A pipe may take only part of the text, so the loop goes on from what was written. It blocks
    // while the pipe is full and the child does not read.
    while (native_->input >= 0 && written < text.size()) {
        const ssize_t n = ::write(native_->input, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return written == text.size();
}

void ChildProcess::CloseInput()
{
    if (native_->input >= 0)
        ::close(native_->input);
    // Makes a second call harmless: the destructor calls this and then CloseNative, which calls it
    // again. Closing the old number twice could hit an unrelated file that has since been given
    // it.
    native_->input = -1;
}

std::optional<int> ChildProcess::PollExit()
{
    int status = 0;
    // WNOHANG gives 0 while the child runs. A call that succeeds also reaps the child, so the
    // status comes only once and WaitForExit has to keep it.
    if (::waitpid(native_->pid, &status, WNOHANG) != native_->pid)
        return std::nullopt;
    // A child ended by SIGKILL, signal 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ChildProcess::Kill()
{
    // Once the child is reaped, the system may give its number to another process, which must not
    // be hit.
    if (!exitCode_)
        ::kill(native_->pid, SIGKILL);
}

bool ChildProcess::RequestStop()
{
    return ::kill(native_->pid, SIGTERM) == 0;
}

bool ChildProcess::Interrupt()
{
    return ::kill(native_->pid, SIGINT) == 0;
}

bool ChildProcess::Suspend()
{
    if (::kill(native_->pid, SIGSTOP) != 0)
        return false;
    // A signal stops the threads one by one: wait until /proc shows every
    // one of them stopped ("T" after the command name in parentheses).
    const std::string tasks = "/proc/" + std::to_string(native_->pid) + "/task";
    const auto allStopped = [&] {
        std::error_code error;
        std::filesystem::directory_iterator task(tasks, error);
        for (; !error && task != std::filesystem::directory_iterator(); task.increment(error)) {
            std::ifstream stat(task->path() / "stat");
            const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            // The command name may itself hold a parenthesis, so the last one is searched for: in
            // "7 (a) b) T 1" the state follows the second.
            const std::size_t close = text.rfind(')');
            if (close == std::string::npos || text.compare(close + 1, 2, " T") != 0)
                return false;
        }
        // A task list that could not be read to its end does not count as stopped; the next round
        // tries again.
        return !error;
    };
    for (int i = 0; i < 300; ++i) {  // at most 3 s
        if (allStopped())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool ChildProcess::Resume()
{
    return ::kill(native_->pid, SIGCONT) == 0;
}

std::chrono::milliseconds ChildProcess::CpuTime() const
{
    FILE* stat = std::fopen(("/proc/" + std::to_string(native_->pid) + "/stat").c_str(), "r");
    // An ended child keeps its entry in /proc until it is reaped; after that the file is gone and
    // the time reads as zero.
    if (!stat)
        return {};
    unsigned long user = 0, system = 0;
    // Fields 14 and 15, after the command name in parentheses.
    const int read =
        std::fscanf(stat, "%*d (%*[^)]) %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system);
    std::fclose(stat);
    if (read != 2)
        return {};
    // The fields count clock ticks: 150 user and 50 system ticks at 100 a second give 2000 ms.
    // Multiplying first keeps fractions of a second, so 3 ticks give 30 ms and not 0.
    return std::chrono::milliseconds((user + system) * 1000 / static_cast<unsigned long>(::sysconf(_SC_CLK_TCK)));
}

long ChildProcess::Id() const
{
    return static_cast<long>(native_->pid);
}

void ChildProcess::CloseNative()
{
    // Input goes first, and both descriptors end at -1, so calling this again does nothing.
    CloseInput();
    if (native_->output >= 0)
        ::close(native_->output);
    native_->output = -1;
}

}  // namespace tavlore::test
