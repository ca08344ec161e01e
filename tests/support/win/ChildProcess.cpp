// ChildProcess on Windows: CreateProcessW with inherited pipe handles and an
// environment block of its own, Ctrl+Break to its process group, and the
// processor time from GetProcessTimes.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <stdexcept>

#include "ChildProcess.h"
#include "win/WinText.h"

namespace tavlore::test {

// Start applies no limit on open files, so the flag is false on this platform.
const bool ChildProcess::kCanLimitOpenFiles = false;

// Null in a handle means not opened yet or already closed; CloseInput and CloseNative rely on that
// to skip it.
struct ChildProcess::Native {
    PROCESS_INFORMATION process{};
    HANDLE input = nullptr;   // its standard input
    HANDLE output = nullptr;  // its standard output (and error)
};

// Frees the struct alone. The handles in it are closed by CloseNative, which has to run first,
// while the struct still holds them.
void ChildProcess::NativeDeleter::operator()(Native* native) const
{
    delete native;
}

namespace {

using tavlore::os::win::Wide;

// One argument as the C runtime's command line parser reads it back.
std::wstring Quoted(const std::wstring& argument)
{
    // Backslashes are special to the parser only in front of a quote, so a plain path passes
    // unchanged. An empty argument must get its quotes, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // The run of backslashes counted so far is written only now, because its length depends on
        // what follows. Before a quote it is doubled, plus one to escape the quote: one backslash
        // and a quote become three backslashes and a quote. Before any other character it stays as
        // it was.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    // The closing quote comes next, so trailing backslashes are doubled, or the last one would
    // escape it.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::wstring Upper(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towupper(c); });
    return text;
}

// This process's environment with the changes, as a block for CreateProcessW
// (sorted by name regardless of case, as Windows keeps it).
std::wstring EnvironmentBlock(const ChildOptions& options)
{
    std::vector<std::wstring> entries;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        // The block is a run of null-terminated strings ended by an empty one: the + 1 steps over
        // a terminator, and a null at the start of an entry ends the loop.
        for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
            const std::wstring text = entry;
            // Searching from index 1 finds the second '=' of "=C:=C:\dir" at index 3, which makes
            // the name "=C:".
            const std::size_t equals = text.find(L'=', 1);  // "=C:=C:\..." entries start with '='
            const std::wstring name = Upper(text.substr(0, equals));
            // An inherited entry named by a change is dropped whether or not the change has a
            // value. A change without a value therefore removes the variable, as the loop further
            // down adds back only those with one.
            bool changed = false;
            for (const auto& change : options.environment)
                changed = changed || Upper(Wide(change.first)) == name;
            if (!changed)
                entries.push_back(text);
        }
        ::FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : options.environment)
        if (value)
            entries.push_back(Wide(name) + L"=" + Wide(*value));
    std::sort(entries.begin(), entries.end(),
              [](const std::wstring& a, const std::wstring& b) { return Upper(a) < Upper(b); });
    // Each entry keeps its terminator and one more null ends the block: "A=1" and "B=2" give
    // A=1\0B=2\0\0.
    std::wstring result;
    for (const auto& entry : entries)
        result += entry + L'\0';
    return result + L'\0';
}

// Handles are made inheritable only while one child starts, so that no
// other child started at the same time takes a copy of them.
std::mutex startingChild;

}  // namespace

void ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         const ChildOptions& options)
{
    native_.reset(new Native);
    std::wstring commandLine = Quoted(Wide(program));
    for (const auto& argument : arguments)
        commandLine += L" " + Quoted(Wide(argument));
    std::wstring environment = EnvironmentBlock(options);

    // Held until the function returns, so the child's pipe ends are closed again before another
    // Start makes its own.
    const std::lock_guard lock(startingChild);
    // TRUE makes both ends of each pipe inheritable; the flag is then taken off this process's
    // ends. A child that inherited the write end of its own input would never see that input end.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE childInput = nullptr, childOutput = nullptr, childErrors = nullptr;
    if (!::CreatePipe(&childInput, &native_->input, &inherited, 0))
        throw std::runtime_error("cannot start " + program + ": no pipe");
    if (!::CreatePipe(&native_->output, &childOutput, &inherited, 0)) {
        ::CloseHandle(childInput);
        CloseNative();
        throw std::runtime_error("cannot start " + program + ": no pipe");
    }
    ::SetHandleInformation(native_->input, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(native_->output, HANDLE_FLAG_INHERIT, 0);
    const HANDLE self = ::GetCurrentProcess();
    // Without mergeErrors the child gets an inheritable duplicate of this process's standard
    // error. If that cannot be made, the handle stays null and the child still starts.
    if (options.mergeErrors ||
        !::DuplicateHandle(self, ::GetStdHandle(STD_ERROR_HANDLE), self, &childErrors, 0, TRUE, DUPLICATE_SAME_ACCESS))
        childErrors = nullptr;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = options.mergeErrors ? childOutput : childErrors;
    // A group of its own: Ctrl+Break can then be sent to it alone.
    const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                          CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, environment.data(),
                                          nullptr, &startup, &native_->process);
    // Read before the CloseHandle calls, which may overwrite it. The child's ends must be closed
    // here even on success: while this process held a write end, ReadOutput would never see the
    // output end.
    const DWORD error = ::GetLastError();
    ::CloseHandle(childInput);
    ::CloseHandle(childOutput);
    if (childErrors)
        ::CloseHandle(childErrors);
    if (!started) {
        CloseNative();
        throw std::runtime_error("cannot start " + program + ": error " + std::to_string(error));
    }
}

// Blocks until there is output or the last writer has closed the pipe, and may return fewer bytes
// than asked for. A return of 0 is the end.
long ChildProcess::ReadOutput(char* buffer, std::size_t size)
{
    DWORD got = 0;
    if (!::ReadFile(native_->output, buffer, static_cast<DWORD>(size), &got, nullptr))
        return 0;  // ERROR_BROKEN_PIPE: every writer closed it
    return static_cast<long>(got);
}

// WriteFile may take part of the text, so the loop goes on from what was written. After CloseInput
// the result is false, except for an empty text, where 0 of 0 bytes counts as done.
bool ChildProcess::Write(const std::string& text)
{
    std::size_t written = 0;
    while (native_->input && written < text.size()) {
        DWORD n = 0;
        if (!::WriteFile(native_->input, text.data() + written, static_cast<DWORD>(text.size() - written), &n,
                         nullptr) ||
            n == 0)
            return false;
        written += n;
    }
    return written == text.size();
}

void ChildProcess::CloseInput()
{
    // Closing this end is what lets the child read end of input. Clearing the handle makes a
    // second call do nothing and stops the loop in Write.
    if (native_->input)
        ::CloseHandle(native_->input);
    native_->input = nullptr;
}

std::optional<int> ChildProcess::PollExit()
{
    // A timeout of 0 only looks. The wait decides, not the exit code, since a running process
    // reports 259 (STILL_ACTIVE), which a finished one may return too.
    if (::WaitForSingleObject(native_->process.hProcess, 0) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(native_->process.hProcess, &code);
    // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
    return static_cast<int>(code);
}

void ChildProcess::Kill()
{
    if (!exitCode_)
        ::TerminateProcess(native_->process.hProcess, 128 + 9);  // the code a killed POSIX child reports
}

bool ChildProcess::RequestStop()
{
    // CREATE_NEW_PROCESS_GROUP in Start made the child's process id its group id as well. True
    // means the event was sent, not that the child has stopped.
    return ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, native_->process.dwProcessId) != 0;
}

bool ChildProcess::Interrupt()
{
    // A process started in a new group has Ctrl+C disabled, so nothing is sent and the caller is
    // told so.
    return false;
}

bool ChildProcess::Suspend()
{
    return false;  // no stop signal for a whole process
}

bool ChildProcess::Resume()
{
    return false;
}

std::chrono::milliseconds ChildProcess::CpuTime() const
{
    FILETIME created, exited, kernel, user;
    if (!::GetProcessTimes(native_->process.hProcess, &created, &exited, &kernel, &user))
        return {};
    auto ticks = [](const FILETIME& time) {
        return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    // Both times are added before the division, so only one remainder is lost: 150000 + 207000
    // ticks give 35 ms.
    return std::chrono::milliseconds((ticks(kernel) + ticks(user)) / 10000);  // 100 ns ticks
}

long ChildProcess::Id() const
{
    return static_cast<long>(native_->process.dwProcessId);
}

// Also cleans up after a Start that failed halfway, and may run twice: null handles are skipped
// and closed ones are set to null. The process id is not cleared, so Id still returns it.
void ChildProcess::CloseNative()
{
    CloseInput();
    for (HANDLE* handle : {&native_->output, &native_->process.hProcess, &native_->process.hThread})
        if (*handle)
            ::CloseHandle(*handle);
    native_->output = native_->process.hProcess = native_->process.hThread = nullptr;
}

}  // namespace tavlore::test
