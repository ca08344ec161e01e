/*
 * Wraps the system calls that tests need in two parallel sets of functions, one for Windows and
 * one for POSIX, chosen by _WIN32; a change to what one set promises has to be made in the other
 * too. Locks are held by leaving a handle or descriptor open on purpose, so the system releases
 * them when the process ends. AccessOf turns a path's rights into text that tests can compare with
 * the two kPrivate constants, and LetOthersChange widens those rights. The watch on standard input
 * is shared by both systems and reports through one atomic flag.
 */
#include "TestSystem.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first
#include <aclapi.h>
#include <psapi.h>
#include <sddl.h>

#include "win/WinText.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <fstream>
#endif

namespace tavlore::test {

namespace fs = std::filesystem;

namespace {

// Written by the detached thread and read by callers of StandardInputEnded, hence atomic.
std::atomic<bool> inputEnded{false};

void DropInput()
{
    char buffer[256];
#ifdef _WIN32
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD got = 0;
    // Ends on a failed read as well as at the end of input, so standard input that cannot be read
    // also counts as ended.
    while (::ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
#else
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
#endif
    inputEnded = true;
}

}  // namespace

bool StandardInputEnded()
{
    // A static local is initialized once even when several threads call at the same time, so only
    // one thread ever drains the input.
    static const bool started = [] {
        std::thread(DropInput).detach();  // blocked in a read until the end; the process may end meanwhile
        return true;
    }();
    (void)started;
    return inputEnded;
}

#ifdef _WIN32

namespace {

using tavlore::os::win::Wide;

// The text is allocated by the system and has to go back through LocalFree, so it is copied into a
// string first.
std::string SidText(PSID sid)
{
    LPSTR text = nullptr;
    if (!::ConvertSidToStringSidA(sid, &text))
        return "?";
    std::string result = text;
    ::LocalFree(text);
    return result;
}

}  // namespace

const char* const kPrivateFileAccess = "this user only";
const char* const kPrivateFolderAccess = "this user only";

bool UnderWine()
{
    // Wine's ntdll names its version.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void SetEnvironment(const std::string& name, const std::optional<std::string>& value)
{
    // An empty value removes the variable; Windows has no empty ones.
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");
}

long CurrentProcessId()
{
    return static_cast<long>(::GetCurrentProcessId());
}

std::size_t ResidentBytes()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    // A failed query gives 0 rather than an exception, so a caller that compares two figures
    // should expect that value.
    if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return counters.WorkingSetSize;
}

bool LockForThisProcess(const std::string& name)
{
    std::wstring folder;
    if (UnderWine()) {
        // Wine maps Z: to the host's root by default, so this is the same /tmp that the POSIX
        // LockForThisProcess uses.
        folder = L"Z:\\tmp\\";
    } else {
        wchar_t temp[MAX_PATH + 1];
        const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
        folder.assign(temp, n);
    }
    const std::wstring path = folder + Wide(name);
    // Sharing everything lets other runs open the file while it is locked, so the lock on its
    // first byte decides who holds it, not the open.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED at{};
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return true;  // the handle stays open: held until the process ends
    ::CloseHandle(file);
    return false;
}

bool TryCreateSymlink(const fs::path& target, const fs::path& link)
{
    std::error_code error;
    // Windows keeps separate kinds of link for folders and for files, so the target should exist
    // before the link is made.
    if (fs::is_directory(target))
        fs::create_directory_symlink(target, link, error);
    else
        fs::create_symlink(target, link, error);
    // A call without an error is not enough: the result must also be seen as a symbolic link.
    return !error && fs::is_symlink(link, error);
}

std::string AccessOf(const fs::path& path)
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return "unknown user";
    // The first query only asks for the size; the second fills a buffer of that size.
    DWORD userSize = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &userSize);
    std::string userBuffer(userSize, '\0');
    const bool known = ::GetTokenInformation(token, TokenUser, userBuffer.data(), userSize, &userSize);
    ::CloseHandle(token);
    if (!known)
        return "unknown user";
    // Points into userBuffer, which therefore has to live until the last comparison below.
    const PSID user = reinterpret_cast<TOKEN_USER*>(userBuffer.data())->User.Sid;
    // An array of DWORD rather than bytes, so that the SID written into it is aligned.
    DWORD system[SECURITY_MAX_SID_SIZE / sizeof(DWORD) + 1];
    DWORD systemSize = sizeof system;
    ::CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize);

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, &descriptor) != ERROR_SUCCESS)
        return "unreadable";
    std::string others;
    // A missing list grants everyone full access, whereas an empty list grants nobody anything and
    // so falls through to "this user only".
    if (!dacl) {
        others = " everyone (no list)";
    } else {
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            ACE_HEADER* header = nullptr;
            // Only plain allow entries count; entries that deny access grant nothing and are
            // passed over.
            if (!::GetAce(dacl, i, reinterpret_cast<void**>(&header)) || header->AceType != ACCESS_ALLOWED_ACE_TYPE)
                continue;
            // The SID is stored inside the entry itself and begins at SidStart.
            const PSID sid = &reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->SidStart;
            if (!::EqualSid(sid, user) && !::EqualSid(sid, system))
                others += " " + SidText(sid);
        }
    }
    ::LocalFree(descriptor);
    return others.empty() ? "this user only" : "also granted to" + others;
}

void LetOthersChange(const fs::path& path)
{
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old,
                                nullptr, &descriptor) != ERROR_SUCCESS)
        throw std::runtime_error("cannot read the access list of " + path.string());
    DWORD everyone[SECURITY_MAX_SID_SIZE / sizeof(DWORD) + 1];
    DWORD size = sizeof everyone;
    ::CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size);
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = FILE_GENERIC_WRITE | FILE_GENERIC_READ;
    // Adds to the rights already in the old list, so the access that others have is kept.
    access.grfAccessMode = GRANT_ACCESS;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone);
    PACL changed = nullptr;
    const DWORD made = ::SetEntriesInAclW(1, &access, old, &changed);
    // When the new list cannot be built, its error is carried on into the check below. Both frees
    // come before the throw, so a failure does not leak them.
    const DWORD set = made == ERROR_SUCCESS
                          ? ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, changed, nullptr)
                          : made;
    ::LocalFree(changed);
    ::LocalFree(descriptor);
    if (set != ERROR_SUCCESS)
        throw std::runtime_error("cannot let others change " + path.string() + ": error " + std::to_string(set));
}

#else

bool UnderWine()
{
    return false;
}

// These have to match what AccessOf prints: octal without a leading zero.
const char* const kPrivateFileAccess = "600";
const char* const kPrivateFolderAccess = "700";

void SetEnvironment(const std::string& name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

long CurrentProcessId()
{
    return static_cast<long>(::getpid());
}

std::size_t ResidentBytes()
{
#ifdef __GLIBC__
    ::malloc_trim(0);  // what is freed goes back, so memory in use is what counts
#endif
    // The first two numbers are the total and the resident size in pages: 500 resident pages of
    // 4096 bytes give 2048000. If the file cannot be read, resident is 0 and so is the result.
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

bool LockForThisProcess(const std::string& name)
{
    const std::string path = "/tmp/" + name;
    // Both locks belong to the open file, so a child that inherited the descriptor across exec
    // could hold them after this process ended. O_CLOEXEC prevents that.
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // flock for runs of earlier builds, an open-file lock for runs under
    // Wine (the Wine server locks with fcntl).
    struct flock whole {};
    // The start and length stay zero from the braces, which means the whole file, however long it
    // grows.
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    // Both locks must succeed, and neither call waits. If only the first does, closing the
    // descriptor gives it up again.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fcntl(fd, F_OFD_SETLK, &whole) == 0)
        return true;  // kept open: held until the process ends
    ::close(fd);
    return false;
}

bool TryCreateSymlink(const fs::path& target, const fs::path& link)
{
    std::error_code error;
    fs::create_symlink(target, link, error);
    return !error;
}

std::string AccessOf(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return "unreadable";
    char mode[8];
    // The mask drops the file type, so a regular file's 0100600 prints as "600". At most four
    // digits and the ending zero go into the buffer.
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(info.st_mode & 07777));
    return mode;
}

void LetOthersChange(const fs::path& path)
{
    // Adds bits and leaves the others as they are: 600 becomes 622.
    fs::permissions(path, fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
}

#endif

}  // namespace tavlore::test
