// Private files on POSIX: mode bits, the effective user, flock and rename.

#include "PrivateFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "SystemError.h"

namespace tavlore::os {

namespace {

namespace fs = std::filesystem;

// A variable that is set but empty counts as unset, so an empty XDG_CONFIG_HOME falls through to
// HOME.
const char* Env(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// A descriptor closed when it goes.
class Descriptor {
public:
    // Takes ownership of `fd`, which may be -1 after a failed open; the destructor then closes
    // nothing.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Why a file is not one to read secrets from; empty when it is.
std::string Refusal(const std::string& path, const struct stat& info)
{
    // Only lstat can report a link. For the file already opened, O_NOFOLLOW has ruled one out and
    // the other tests do the work.
    if (S_ISLNK(info.st_mode))
        return "is a symbolic link; it must be a plain file";
    if (!S_ISREG(info.st_mode))
        return "is not a plain file";
    if (info.st_uid != ::geteuid())
        return "belongs to another user";
    // Any permission bit for group or others refuses the file: mode 0640 is reported as "can be
    // read", 0660 as "can be changed", and 0600 passes.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
        const bool changed = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        return std::string(changed ? "can be changed" : "can be read") + " by other users (mode " + mode +
               "); make it yours alone: chmod 600 " + path;
    }
    return "";
}

PrivateFile Refused(std::string reason)
{
    return {PrivateFile::Outcome::Refused, "", std::move(reason)};
}

}  // namespace

std::string UserConfigFolder()
{
    if (const char* xdg = Env("XDG_CONFIG_HOME"))
        return (fs::path(xdg) / "tavlore").string();
    if (const char* home = Env("HOME"))
        return (fs::path(home) / ".config/tavlore").string();
    return "";
}

std::string UserConfigFolderVariables()
{
    return "HOME, XDG_CONFIG_HOME";
}

std::string PathInFolder(const std::string& folder, const std::string& name)
{
    return (fs::path(folder) / name).string();
}

std::string FolderOf(const std::string& path)
{
    const fs::path file(path);
    // "store/key" gives "store", while a bare "key" has no parent and gives the current folder.
    return file.has_parent_path() ? file.parent_path().string() : ".";
}

void MakePrivateFolders(const std::string& folder)
{
    fs::path partial;
    for (const auto& part : fs::path(folder)) {
        // The path grows by one part a turn: "/home/ann/x" tries "/", "/home", "/home/ann" and
        // "/home/ann/x", so each parent exists before its child is made.
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0)
            continue;
        struct stat info {};
        // A folder already there is accepted with the mode it has. stat follows links, so a link
        // to a folder counts as one.
        if (errno == EEXIST && ::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        // errno is still EEXIST when stat worked but found something other than a folder, which
        // reads better as "Not a directory". If stat itself failed, errno holds its reason
        // instead.
        throw SystemError(errno == EEXIST ? std::strerror(ENOTDIR) : LastErrorText(), partial.string());
    }
}

void KeepFolderPrivate(const std::string& folder)
{
    struct stat info {};
    // The chmod runs only when all tests before it hold, so a missing folder, a link, another
    // user's folder or one already private is passed over without an error.
    if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        throw SystemError(LastErrorText(), folder);
}

PrivateFile ReadPrivateFile(const std::string& path, std::size_t maxBytes)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};  // nothing stored yet
        throw SystemError(LastErrorText());
    }
    if (std::string why = Refusal(path, info); !why.empty())
        return Refused(std::move(why));
    // Without blocking: a FIFO swapped in since the first look would hold
    // the open (and the start) for as long as nobody writes to it.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // fstat overwrites `info` with the facts of the opened file, which the second Refusal then
    // judges. A link put in place meanwhile makes the open fail and ends here too.
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0)
        throw SystemError(LastErrorText());
    // The file opened, not one swapped in since the first look.
    if (std::string why = Refusal(path, info); !why.empty())
        return Refused(std::move(why));
    PrivateFile read{PrivateFile::Outcome::Read, "", ""};
    // Capped by `maxBytes`, so a huge file doesn't claim memory for its whole size before the loop
    // refuses it.
    read.Text.reserve(std::min(static_cast<std::size_t>(info.st_size), maxBytes));
    char buffer[4096];
    for (ssize_t n; (n = ::read(file.Get(), buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw SystemError(LastErrorText());
        // Counts the bytes really read, so a file that grows after fstat is caught as well. With a
        // limit of 5000, a file of 6000 bytes passes 4096 and fails at the next read; one of
        // exactly 5000 is accepted.
        if (read.Text.size() + static_cast<std::size_t>(n) > maxBytes)
            throw SystemError("it is larger than " + std::to_string(maxBytes) + " bytes");
        read.Text.append(buffer, static_cast<std::size_t>(n));
    }
    // Unlike a plain memset, this clearing is not optimised away although the buffer is not read
    // again.
    explicit_bzero(buffer, sizeof buffer);
    return read;
}

void WritePrivateFile(const std::string& path, std::string_view text)
{
    // Beside the target, so both are in one folder and rename can replace the old file in a single
    // step. mkstemp writes the real name over the X's, and the later rename and unlink use it.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());  // mode 0600
    if (fd < 0)
        throw SystemError(LastErrorText());
    std::size_t written = 0;
    while (written < text.size()) {
        // write may take only part of the text, so each turn continues after the bytes already
        // written.
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    // Flushing comes before the rename, so the final name is not given to content that has yet to
    // reach the disk.
    const bool complete = written == text.size() && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    // Kept before close, which may change errno.
    const std::string error = LastErrorText();
    ::close(fd);
    if (!complete || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // Taken before unlink can change errno: the rename's reason if the content was complete,
        // else the earlier one.
        const std::string renameError = complete ? LastErrorText() : error;
        ::unlink(temporary.c_str());
        throw SystemError(renameError);
    }
}

struct FolderLock::Handle {
    int Fd = -1;
};

FolderLock::FolderLock(const std::string& folder) : handle_(std::make_unique<Handle>())
{
    // The lock belongs to this open folder; O_CLOEXEC keeps a program started from here from
    // inheriting the descriptor and holding the lock on.
    handle_->Fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle_->Fd < 0)
        throw SystemError(LastErrorText());
}

FolderLock::~FolderLock()
{
    if (handle_->Fd >= 0)
        ::close(handle_->Fd);  // closing releases the lock
}

void FolderLock::Lock(std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // flock has no time limit of its own, so it is tried without blocking about every 10 ms. A
    // patience of 25 ms gives tries near 0, 10, 20 and 30 ms; zero gives a single try.
    while (::flock(handle_->Fd, LOCK_EX | LOCK_NB) != 0) {
        // Errors other than a held lock or an interruption end the wait at once; a timeout reports
        // the last try's reason.
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
            throw SystemError(LastErrorText());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace tavlore::os
