// Private files on Windows: owner-only protected access lists, the owner
// checked against this process's user, MoveFileExW, and a named mutex per
// folder.

#include "PrivateFiles.h"

#include <windows.h>

#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "SystemError.h"
#include "WinText.h"

namespace tavlore::os {

namespace {

namespace fs = std::filesystem;
using win::ErrorText;
using win::Utf8;
using win::Wide;

// Closes a handle when it goes.
class Handle {
public:
    // Takes ownership of the handle; copying is forbidden because two owners would close it twice.
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle()
    {
        if (Valid())
            CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return handle_; }
    // Win32 calls report failure in two ways, CreateFileW with INVALID_HANDLE_VALUE and others
    // with null, so neither counts as a handle to close.
    bool Valid() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// The user this process runs as, and the owner its new files get (the
// Administrators group for an elevated administrator).
class ProcessUser {
public:
    ProcessUser()
    {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            throw SystemError(LastErrorText());
        // Closes the token even when one of the queries below throws.
        const Handle closer(token);
        user_ = Query(token, TokenUser);
        owner_ = Query(token, TokenOwner);
    }
    // The SID lies in the buffer held by this object, so the pointer must not outlive it; the same
    // goes for DefaultOwner.
    PSID User() const { return reinterpret_cast<const TOKEN_USER*>(user_.data())->User.Sid; }
    PSID DefaultOwner() const { return reinterpret_cast<const TOKEN_OWNER*>(owner_.data())->Owner; }

private:
    // The first call has no buffer and only reports the size. Rounding up to whole DWORDs always
    // leaves enough room: 44 bytes become 44 / 4 + 1 = 12 DWORDs, or 48 bytes. If no size came
    // back, the second call fails and throws.
    static std::vector<DWORD> Query(HANDLE token, TOKEN_INFORMATION_CLASS what)
    {
        DWORD size = 0;
        GetTokenInformation(token, what, nullptr, 0, &size);
        std::vector<DWORD> buffer(size / sizeof(DWORD) + 1);
        if (!GetTokenInformation(token, what, buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(DWORD)), &size))
            throw SystemError(LastErrorText());
        return buffer;
    }

    std::vector<DWORD> user_;
    std::vector<DWORD> owner_;
};

// Security attributes that give this user alone full access and inherit
// nothing from the folder above; a folder passes them on to what it holds.
class OwnerOnly {
public:
    explicit OwnerOnly(bool folder)
    {
        const PSID sid = user_.User();
        // ACCESS_ALLOWED_ACE already contains the first DWORD of the SID, so this sum is slightly
        // larger than needed. A 28-byte SID gives 8 + 12 + 28 = 48 bytes where 44 would do.
        const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
        acl_.resize(aclSize / sizeof(DWORD) + 1);
        auto* acl = reinterpret_cast<PACL>(acl_.data());
        // Files and subfolders created later in the folder inherit the entry; on a file the flags
        // would have no meaning.
        const DWORD inherit = folder ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0;
        // The descriptor only points to the list, so acl_ must not be resized afterwards and must
        // live as long as the attributes are used. SE_DACL_PROTECTED is what keeps inheritable
        // entries of the parent folder out.
        if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
            !AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, sid) ||
            !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
            !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
            throw SystemError(LastErrorText());
        // The final FALSE keeps child processes from inheriting the handle opened with these
        // attributes.
        attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    }
    SECURITY_ATTRIBUTES* Attributes() { return &attributes_; }

private:
    ProcessUser user_;
    std::vector<DWORD> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

// If the well-known SID cannot be built the answer is false, so the caller treats the SID as a
// stranger's.
bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type)
{
    DWORD buffer[SECURITY_MAX_SID_SIZE / sizeof(DWORD) + 1];
    DWORD size = sizeof buffer;
    return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

// Why the opened file is not one to read secrets from; empty when it is.
std::string Refusal(HANDLE file)
{
    // Every check works on the open handle, not the path, so it judges the very file that is read
    // afterwards even if the name is given to another one meanwhile.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        throw SystemError(LastErrorText());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return "is a symbolic link; it must be a plain file";
    // The file type rules out pipes and devices. A folder can get this far because the caller
    // opens with backup semantics.
    if (GetFileType(file) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return "is not a plain file";
    // owner and acl will point into descriptor, so it is freed only after the last use of both.
    PSID owner = nullptr;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (const DWORD error =
            GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                            nullptr, &acl, nullptr, &descriptor);
        error != ERROR_SUCCESS)
        throw SystemError(ErrorText(error));
    const ProcessUser user;
    std::string why;
    // Write access held by these accounts is no reason to refuse: the user, the default owner of
    // the user's new files, the system and the administrators.
    auto trusted = [&](PSID sid) {
        return EqualSid(sid, user.User()) || EqualSid(sid, user.DefaultOwner()) ||
               IsWellKnown(sid, WinLocalSystemSid) || IsWellKnown(sid, WinBuiltinAdministratorsSid);
    };
    // The owner test is narrower than the one for list entries: a file owned by the system account
    // is refused. The default owner counts because files an elevated administrator creates may
    // belong to the Administrators group.
    if (!owner || !(EqualSid(owner, user.User()) || EqualSid(owner, user.DefaultOwner()))) {
        why = "belongs to another user";
    } else {
        // WRITE_DAC and WRITE_OWNER count as changes because their holder can grant itself the
        // right to write.
        constexpr ACCESS_MASK kChanges =
            FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
        bool othersWrite = acl == nullptr;  // no list at all: everyone may
        // Stops at the first offending entry. A list that exists but has no entries grants nothing
        // to anyone, so it passes, unlike a missing list.
        for (DWORD i = 0; acl && i < acl->AceCount && !othersWrite; ++i) {
            void* entry = nullptr;
            if (!GetAce(acl, i, &entry))
                continue;
            const auto* header = static_cast<const ACE_HEADER*>(entry);
            // Deny entries only take rights away, and inherit-only entries apply to children, not
            // to this object.
            if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
                continue;
            const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
            const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
            // An entry that lets everyone read passes; the same entry with FILE_APPEND_DATA added
            // leads to a refusal.
            othersWrite = (allowed->Mask & kChanges) != 0 && !trusted(sid);
        }
        // Only the right to change the file is checked here: files inherit
        // read rights that differ between systems (Wine gives them to all),
        // so a check of those would refuse the user's own file.
        if (othersWrite)
            why = "can be changed by other users; make it yours alone: remove the others from its permissions";
    }
    LocalFree(descriptor);
    return why;
}

// The second code is reported when a folder on the way is missing; for the callers that is the
// same as a missing file.
bool Missing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::wstring Variable(const wchar_t* name)
{
    // With no buffer the call returns the length including the terminator, so 0 means unset and 1
    // means empty. The second call returns it without: for "C:\A" first 5, then 4, which trims the
    // string.
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size <= 1)
        return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

std::wstring RoamingAppData()
{
    if (std::wstring value = Variable(L"APPDATA"); !value.empty())
        return value;
    wchar_t* folder = nullptr;
    std::wstring value;
    if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder) == S_OK)
        value = folder;
    // The memory has to be released whether or not the call succeeded; a null pointer is accepted.
    CoTaskMemFree(folder);
    return value;
}

}  // namespace

// Empty when neither the variable nor the system names a roaming folder, so callers must handle
// that case.
std::string UserConfigFolder()
{
    const std::wstring appData = RoamingAppData();
    return appData.empty() ? "" : Utf8((fs::path(appData) / L"Tavlore").wstring());
}

std::string UserConfigFolderVariables()
{
    return "APPDATA";
}

std::string PathInFolder(const std::string& folder, const std::string& name)
{
    // An absolute name replaces the folder instead of being appended to it, as the path operator
    // defines.
    return Utf8((fs::path(Wide(folder)) / Wide(name)).wstring());
}

// "a\b.txt" gives "a", and a bare "b.txt" gives ".", the current folder.
std::string FolderOf(const std::string& path)
{
    const fs::path file(Wide(path));
    return file.has_parent_path() ? Utf8(file.parent_path().wstring()) : ".";
}

void MakePrivateFolders(const std::string& folder)
{
    // The folders that are missing, from the innermost out.
    std::vector<fs::path> missing;
    // Climbs until something exists. That folder keeps its own permissions; only the ones created
    // below it get the owner-only list. A file in the way is an error.
    for (fs::path partial(Wide(folder)); !partial.empty(); partial = partial.parent_path()) {
        const DWORD attributes = GetFileAttributesW(partial.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
                throw SystemError(ErrorText(ERROR_DIRECTORY), Utf8(partial.wstring()));
            break;
        }
        missing.push_back(partial);
        // A root is its own parent, so without this stop a missing drive would loop forever. A
        // relative path ends by becoming empty.
        if (partial.parent_path() == partial)
            break;
    }
    if (missing.empty())
        return;
    OwnerOnly security(true);
    // Runs backwards because a folder can only be created once its parent exists.
    for (auto part = missing.rbegin(); part != missing.rend(); ++part) {
        if (CreateDirectoryW(part->c_str(), security.Attributes()))
            continue;
        // Read before GetFileAttributesW, which can overwrite the last error.
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(part->c_str());
        // This also covers a path ending in a separator: "a\b\" and its parent "a\b" name one
        // folder, so the second creation finds it there.
        if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;  // made by another program meanwhile
        throw SystemError(ErrorText(error == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : error), Utf8(part->wstring()));
    }
}

void KeepFolderPrivate(const std::string&)
{
    // A folder made here has a protected owner-only access list already.
}

// A missing file gives a default result, an unsuitable one Refused with the reason, and a good one
// Read with its text. Other system errors and a file over maxBytes throw.
PrivateFile ReadPrivateFile(const std::string& path, std::size_t maxBytes)
{
    const std::wstring name = Wide(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (Missing(GetLastError()))
            return {};  // nothing stored yet
        throw SystemError(LastErrorText());
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return {PrivateFile::Outcome::Refused, "", "is a symbolic link; it must be a plain file"};
    // Whatever is found at the name now is checked again, once open.
    const Handle file(CreateFileW(name.c_str(), GENERIC_READ | READ_CONTROL,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // The file can vanish between the attribute query and the open, and that too counts as nothing
    // stored.
    if (!file.Valid()) {
        if (Missing(GetLastError()))
            return {};
        throw SystemError(LastErrorText());
    }
    if (std::string why = Refusal(file.Get()); !why.empty())
        return {PrivateFile::Outcome::Refused, "", std::move(why)};
    PrivateFile read{PrivateFile::Outcome::Read, "", ""};
    char buffer[4096];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file.Get(), buffer, sizeof buffer, &count, nullptr))
            throw SystemError(LastErrorText());
        if (count == 0)
            break;
        // Checked before appending, so the text never exceeds the limit even if the file grows
        // during the read. With a limit of 5000, a first block of 4096 leaves room for 904 more
        // bytes.
        if (read.Text.size() + count > maxBytes)
            throw SystemError("it is larger than " + std::to_string(maxBytes) + " bytes");
        read.Text.append(buffer, count);
    }
    // A plain memset could be optimised away here, since the buffer is not read again.
    SecureZeroMemory(buffer, sizeof buffer);
    return read;
}

// Writes a temporary file beside the target, then renames it over the target, so a failure before
// the rename leaves the old content untouched. The new file brings its own owner-only list instead
// of taking over the old one's.
void WritePrivateFile(const std::string& path, std::string_view text)
{
    static std::atomic<std::uint32_t> counter = 0;
    const std::wstring target = Wide(path);
    OwnerOnly security(false);
    std::wstring temporary;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; created == INVALID_HANDLE_VALUE; ++attempt) {
        wchar_t suffix[16];
        // Within one process and one clock tick the counter alone keeps the suffixes apart, also
        // between threads.
        const auto mix = static_cast<std::uint32_t>(GetTickCount64()) * 2654435761u ^ GetCurrentProcessId() * 40503u ^
                         counter.fetch_add(1) * 2246822519u;
        swprintf(suffix, 16, L".%08x", mix);
        temporary = target + suffix;
        // CREATE_NEW never opens an existing file, and the access list applies from the moment of
        // creation, so there is no interval with wider rights. Share mode 0 keeps others out until
        // the handle is closed.
        created = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, security.Attributes(), CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a name already taken is worth another try, and the 101st such failure is final.
        if (created == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt >= 100))
            throw SystemError(LastErrorText());
    }
    std::string error;
    {
        // The inner block closes the handle before the rename, which the share mode would
        // otherwise block.
        const Handle file(created);
        std::size_t written = 0;
        while (written < text.size() && error.empty()) {
            DWORD count = 0;
            // At most 1 MiB goes out per call, which also keeps the length within a DWORD. Empty
            // text skips the loop and still produces an empty file.
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - written, 1u << 20));
            if (!WriteFile(file.Get(), text.data() + written, chunk, &count, nullptr) || count == 0)
                error = LastErrorText();
            written += count;
        }
        // Flushed before the rename, so the target name is not given to content that has yet to
        // reach the disk.
        if (error.empty() && !FlushFileBuffers(file.Get()))
            error = LastErrorText();
    }
    if (error.empty() &&
        !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = LastErrorText();
    // The error text was taken earlier because deleting the temporary file can change the last
    // error.
    if (!error.empty()) {
        DeleteFileW(temporary.c_str());
        throw SystemError(error);
    }
}

// Inside FolderLock this name hides the file's own Handle class, which is why the constructor
// spells out the namespace.
struct FolderLock::Handle {
    HANDLE Mutex = nullptr;
    // Set once a wait has succeeded, so the destructor releases only a mutex it holds.
    bool Owned = false;
    std::wstring Name;
};

FolderLock::FolderLock(const std::string& folder) : handle_(std::make_unique<Handle>())
{
    // One mutex per folder, named after the folder's final path, so every
    // name of one folder finds the same mutex.
    const tavlore::os::Handle opened(CreateFileW(Wide(folder).c_str(), 0,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // The folder must already exist. Access 0 is enough to ask for its path, and backup semantics
    // are required to open a folder at all.
    if (!opened.Valid())
        throw SystemError(LastErrorText());
    std::wstring final(32768, L'\0');
    const DWORD length =
        GetFinalPathNameByHandleW(opened.Get(), final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    // A result as large as the buffer or larger is the size needed, not the length of a path.
    if (length == 0 || length >= final.size())
        throw SystemError(LastErrorText());
    final.resize(length);
    // Spellings that differ only in case must lead to the same hash.
    CharUpperBuffW(final.data(), length);
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const wchar_t c : final)
        hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ull;
    wchar_t name[64];
    swprintf(name, 64, L"Local\\Tavlore-folder-%016llx", static_cast<unsigned long long>(hash));
    handle_->Name = name;
}

// A Windows mutex belongs to the thread that acquired it, so the object must be destroyed on the
// thread that called Lock.
FolderLock::~FolderLock()
{
    if (handle_->Owned)
        ReleaseMutex(handle_->Mutex);
    if (handle_->Mutex)
        CloseHandle(handle_->Mutex);
}

// The mutex is created on the first call and kept, so Lock can be tried again after a timeout. A
// patience of zero tries once without waiting.
void FolderLock::Lock(std::chrono::milliseconds patience)
{
    if (!handle_->Mutex && !(handle_->Mutex = CreateMutexW(nullptr, FALSE, handle_->Name.c_str())))
        throw SystemError(LastErrorText());
    switch (WaitForSingleObject(handle_->Mutex, static_cast<DWORD>(patience.count()))) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:  // a program ended while it held the lock: the files are whole all the same
            // An abandoned mutex is granted to this thread just like a free one, so it must be
            // released as well.
            handle_->Owned = true;
            return;
        case WAIT_TIMEOUT:
            // A timeout does not set the last error, so the code is passed on directly.
            throw SystemError(ErrorText(WAIT_TIMEOUT));
        default:
            throw SystemError(LastErrorText());
    }
}

}  // namespace tavlore::os
