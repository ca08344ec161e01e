#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The file work of a store that holds secrets: where this user's settings
// live, folders and files that only this user can open, whole-file writes
// that never leave a half-written file, and a lock that lets one program at
// a time change a folder's files. Paths are UTF-8. Failures throw
// SystemError (SystemError.h).

namespace tavlore::os {

// This user's folder for Tavlore's settings: $XDG_CONFIG_HOME/tavlore, else
// $HOME/.config/tavlore (POSIX); %APPDATA%\Tavlore, else the roaming
// application-data folder (Windows). Empty when the environment names none.
std::string UserConfigFolder();
// The environment variables that UserConfigFolder reads, for a message that
// says what to set: "HOME, XDG_CONFIG_HOME" or "APPDATA".
std::string UserConfigFolderVariables();

// `name` inside `folder`; the folder that holds `path` ("." for a bare name).
std::string PathInFolder(const std::string& folder, const std::string& name);
std::string FolderOf(const std::string& path);

// Makes the missing folders of `folder`, each open to this user alone (mode
// 0700; an owner-only access list that inherits nothing). A folder that
// cannot be made is the error's Path().
void MakePrivateFolders(const std::string& folder);

// Makes `folder`, when it is this user's, open to this user alone (mode
// 0700) even though it was there before with a wider mode (POSIX; nothing
// on Windows, where a folder made here is private from the start).
void KeepFolderPrivate(const std::string& folder);

// The content of a private file, or why it was not read.
struct PrivateFile {
    enum class Outcome { Read, Missing, Refused };
    Outcome Result = Outcome::Missing;
    std::string Text;    // Read: the whole file
    std::string Reason;  // Refused: the rest of a sentence "The file <path> ..."
};

// Reads the file at `path` whole when it is a plain file (no symbolic link
// or other reparse point) of this user's that no other user can change;
// checked again on the file opened. Throws SystemError when it cannot be
// read, or is larger than `maxBytes`.
PrivateFile ReadPrivateFile(const std::string& path, std::size_t maxBytes);

// Replaces the file at `path` with `text` at once: a temporary file beside
// it, open to this user alone, is written, flushed to disk and renamed over
// it. On failure the old file stays as it was.
void WritePrivateFile(const std::string& path, std::string_view text);

// An exclusive lock on a folder among the programs of this user, held until
// the object goes. Opening the folder and taking the lock are two steps, so
// a message can tell them apart.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);  // opens it
    ~FolderLock();                                   // lets go
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock, waiting up to `patience` for another program to end
    // its change.
    void Lock(std::chrono::milliseconds patience);

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

}  // namespace tavlore::os
