// The user's config file with the pairing codes: where it is, reading it
// with its safety checks, and changing it under a lock.

#include "tether/PairingCodeFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include <sodium.h>

#include "Crypto.h"
#include "tether/TetheringSettings.h"
#include "tether/TetheringTypes.h"

namespace tether {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kViewerIdentifierKey = "viewer-identifier";
constexpr std::string_view kViewerCodeKey = "viewer-code";
constexpr std::string_view kPairedViewerKey = "paired-viewer";
constexpr std::string_view kLegacyKey = "password";
constexpr std::size_t kMaxFileSize = 1 << 20;

const char* Env(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

std::string Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return "";
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

std::string SystemError()
{
    return std::strerror(errno);
}

[[noreturn]] void Refuse(const std::string& path, const std::string& why)
{
    throw ETetheringException("The tethering config file " + path + " " + why);
}

// Refuses a file that is not a plain file of this user's that only this user
// can change.
void CheckFile(const std::string& path, const struct stat& info)
{
    if (S_ISLNK(info.st_mode))
        Refuse(path, "is a symbolic link; it must be a plain file");
    if (!S_ISREG(info.st_mode))
        Refuse(path, "is not a plain file");
    if (info.st_uid != ::geteuid())
        Refuse(path, "belongs to another user");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
        Refuse(path, std::string("can be changed by other users (mode ") + mode + "); make it yours alone: chmod 600 " +
                         path);
    }
}

std::string CheckedCode(const std::string& value, const std::string& path, int line)
{
    if (const std::string problem = PairingCodeProblem(value); !problem.empty())
        throw ETetheringException(problem + ": line " + std::to_string(line) + " of the tethering config file " + path);
    return NormalizePairingCode(value);
}

PairingCodeFile Parse(const std::string& text, const std::string& path)
{
    PairingCodeFile file;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    auto malformed = [&](const std::string& what) {
        throw ETetheringException(what + " on line " + std::to_string(number) + " of the tethering config file " +
                                  path);
    };
    while (std::getline(in, line)) {
        ++number;
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        const auto equals = trimmed.find('=');
        if (equals == std::string::npos)
            malformed("Malformed setting (expected key = value)");
        const std::string key = Trim(std::string_view(trimmed).substr(0, equals));
        const std::string value = Trim(std::string_view(trimmed).substr(equals + 1));
        if (key == kViewerIdentifierKey) {
            if (!IsManagerIdentifier(value))
                malformed("The viewer identifier is not of the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
            file.ViewerIdentifier = value;
        } else if (key == kViewerCodeKey) {
            file.ViewerCode = CheckedCode(value, path, number);
        } else if (key.rfind(kPairedViewerKey, 0) == 0 && key.size() > kPairedViewerKey.size() &&
                   (key[kPairedViewerKey.size()] == ' ' || key[kPairedViewerKey.size()] == '\t')) {
            const std::string identifier = Trim(std::string_view(key).substr(kPairedViewerKey.size()));
            if (!IsManagerIdentifier(identifier))
                malformed("The viewer identifier is not of the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
            file.PairedViewers[identifier] = CheckedCode(value, path, number);
        } else if (key == kLegacyKey) {
            file.LegacyPassword = value;
        } else {
            malformed("Unknown setting '" + key + "'");
        }
    }
    return file;
}

std::string Render(const PairingCodeFile& file)
{
    std::string text = "# Tavlore networking settings. Keep this file readable by you alone.\n";
    if (!file.ViewerIdentifier.empty() || !file.ViewerCode.empty()) {
        text += "# The viewer of this user: its identifier and its pairing code.\n";
        if (!file.ViewerIdentifier.empty())
            text += std::string(kViewerIdentifierKey) + " = " + file.ViewerIdentifier + "\n";
        if (!file.ViewerCode.empty())
            text += std::string(kViewerCodeKey) + " = " + FormatPairingCode(file.ViewerCode) + "\n";
    }
    if (!file.PairedViewers.empty()) {
        text += "# Codes that Tavlore paired with, by viewer identifier.\n";
        for (const auto& [identifier, code] : file.PairedViewers)
            text += std::string(kPairedViewerKey) + " " + identifier + " = " + FormatPairingCode(code) + "\n";
    }
    if (!file.LegacyPassword.empty())
        text += "# The pairing code of an earlier version.\n" + std::string(kLegacyKey) + " = " + file.LegacyPassword +
                "\n";
    return text;
}

// Makes the missing folders of `folder`, each readable by the user alone.
void MakeFolder(const fs::path& folder, const std::string& path)
{
    fs::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0)
            continue;
        struct stat info {};
        if (errno == EEXIST && ::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        const std::string error = errno == EEXIST ? std::strerror(ENOTDIR) : SystemError();
        throw ETetheringException("Cannot make the folder " + partial.string() + " of the tethering config file " +
                                  path + ": " + error);
    }
}

// An exclusive lock on the folder, held while the object lives; waits a
// little for another program's change to end.
class FolderLock {
public:
    FolderLock(const fs::path& folder, const std::string& path)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (fd_ < 0)
            throw ETetheringException("Cannot open the folder of the tethering config file " + path + ": " +
                                      SystemError());
        for (int attempt = 0; ::flock(fd_, LOCK_EX | LOCK_NB) != 0; ++attempt) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || attempt >= 200) {
                const std::string error = SystemError();
                ::close(fd_);
                throw ETetheringException("Cannot lock the folder of the tethering config file " + path + ": " + error);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~FolderLock() { ::close(fd_); }  // closing releases the lock
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

void WriteWhole(const std::string& path, const fs::path& folder, std::string text)
{
    std::string temporary = (folder / fs::path(path).filename()).string() + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());  // mode 0600
    if (fd < 0)
        throw ETetheringException("Cannot write the tethering config file " + path + ": " + SystemError());
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    const bool complete = written == text.size() && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    const std::string error = SystemError();
    ::close(fd);
    sodium_memzero(text.data(), text.size());
    if (!complete || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string renameError = complete ? SystemError() : error;
        ::unlink(temporary.c_str());
        throw ETetheringException("Cannot write the tethering config file " + path + ": " + renameError);
    }
}

}  // namespace

std::string UserConfigPath()
{
    if (const char* explicitPath = Env("TETHER_CONFIG"))
        return explicitPath;
    if (const char* xdg = Env("XDG_CONFIG_HOME"))
        return (fs::path(xdg) / "tavlore/tether.conf").string();
    if (const char* home = Env("HOME"))
        return (fs::path(home) / ".config/tavlore/tether.conf").string();
    throw ETetheringException("No place for the tethering config file: set HOME, XDG_CONFIG_HOME or TETHER_CONFIG");
}

PairingCodeFile ReadPairingCodeFile(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};  // nothing stored yet
        throw ETetheringException("Cannot read the tethering config file " + path + ": " + SystemError());
    }
    CheckFile(path, info);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw ETetheringException("Cannot read the tethering config file " + path + ": " + SystemError());
    std::string text;
    bool readable = ::fstat(fd, &info) == 0;  // the file opened, not one swapped in since
    if (readable) {
        CheckFile(path, info);
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || text.size() + static_cast<std::size_t>(n) > kMaxFileSize) {
                readable = false;
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    const std::string error = SystemError();
    ::close(fd);
    if (!readable)
        throw ETetheringException("Cannot read the tethering config file " + path + ": " + error);
    PairingCodeFile file = Parse(text, path);
    sodium_memzero(text.data(), text.size());
    return file;
}

void UpdatePairingCodeFile(const std::string& path, const std::function<void(PairingCodeFile&)>& change)
{
    const fs::path folder = fs::path(path).has_parent_path() ? fs::path(path).parent_path() : fs::path(".");
    MakeFolder(folder, path);
    FolderLock lock(folder, path);
    PairingCodeFile file = ReadPairingCodeFile(path);
    change(file);
    WriteWhole(path, folder, Render(file));
}

ViewerIdentity LoadViewerIdentity(const std::string& path)
{
    const PairingCodeFile stored = ReadPairingCodeFile(path);
    if (!stored.ViewerIdentifier.empty() && !stored.ViewerCode.empty())
        return {stored.ViewerIdentifier, stored.ViewerCode, false};
    ViewerIdentity identity;
    UpdatePairingCodeFile(path, [&](PairingCodeFile& file) {
        if (file.ViewerIdentifier.empty())
            file.ViewerIdentifier = crypto::RandomIdentifier();
        if (file.ViewerCode.empty() && !file.LegacyPassword.empty()) {
            if (const std::string problem = PairingCodeProblem(file.LegacyPassword); !problem.empty())
                throw ETetheringException(problem + ": the password of the tethering config file " + path +
                                          " (remove that line and the viewer makes a new code)");
            file.ViewerCode = NormalizePairingCode(file.LegacyPassword);
            file.LegacyPassword.clear();
        }
        if (file.ViewerCode.empty()) {
            file.ViewerCode = GeneratePairingCode();
            identity.MadeCode = true;
        }
        identity.Identifier = file.ViewerIdentifier;
        identity.Code = file.ViewerCode;
    });
    return identity;
}

void StorePairedViewerCode(const std::string& path, const std::string& viewerIdentifier, const std::string& code)
{
    if (!IsManagerIdentifier(viewerIdentifier))
        throw ETetheringException("Not a viewer identifier: " + viewerIdentifier);
    if (const std::string problem = PairingCodeProblem(code); !problem.empty())
        throw ETetheringException(problem);
    UpdatePairingCodeFile(
        path, [&](PairingCodeFile& file) { file.PairedViewers[viewerIdentifier] = NormalizePairingCode(code); });
}

}  // namespace tether
