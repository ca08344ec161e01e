#pragma once

// Small pieces of the operating system that tests need, the same on POSIX
// systems and on Windows: environment variables, this process's number and
// memory, lock files shared by every test run on the machine, symbolic links
// where the system lets a plain user make them, who may use a file, and the
// end of standard input.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tavlore::test {

// Sets (a value) or removes (nullopt) an environment variable of this process.
void SetEnvironment(const std::string& name, const std::optional<std::string>& value);

// This process's number, for names of temporary files and folders.
long CurrentProcessId();

// This process's resident memory (working set on Windows), in bytes. With
// glibc, freed heap memory is handed back to the system first, so the
// figure tells memory in use rather than what the allocator keeps for reuse.
std::size_t ResidentBytes();

// Takes an exclusive lock on the file `name` in the folder shared by every
// test run on this machine, held until this process ends; false when another
// process holds it. POSIX: /tmp, locked with flock and an open-file lock.
// Windows: %TEMP%, or /tmp of the host under Wine, so that runs under Wine
// and native runs exclude each other; locked with LockFileEx.
bool LockForThisProcess(const std::string& name);

// Makes `link` a symbolic link to `target`; false where the system does not
// let this user make one (Windows without the privilege, Wine).
bool TryCreateSymlink(const std::filesystem::path& target, const std::filesystem::path& link);

// Who may use `path`, as the file store's safety checks see it: POSIX the
// permission bits in octal ("600"); Windows "this user only" when its list
// of access rights grants access to no one but the user this process runs
// as and the system itself, else the others it grants access to.
std::string AccessOf(const std::filesystem::path& path);

// True when this Windows program runs under Wine, which differs from Windows
// where tests look: a UDP socket bound to a loopback address other than
// 127.0.0.1 still sends from 127.0.0.1.
bool UnderWine();

// Lets other users change the file at `path`: POSIX the group and other
// write bits; Windows an entry in its access list that lets everyone write.
void LetOthersChange(const std::filesystem::path& path);

// What AccessOf says of a file and of a folder only their owner may use.
extern const char* const kPrivateFileAccess;
extern const char* const kPrivateFolderAccess;

// True when built for Windows, for the few checks whose expected values
// differ there.
#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// Reads and drops standard input on a thread of its own from the first call
// on; true once standard input has ended (closed by the other side).
bool StandardInputEnded();

}  // namespace tavlore::test
