// The private-file rules of the system layer: whole writes that leave
// nothing behind, what a read refuses, folders made for the user alone, the
// folder lock between threads, and names beyond ASCII.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>

#include "PrivateFiles.h"
#include "SystemError.h"

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>
#endif

namespace {

namespace fs = std::filesystem;
namespace os = tavlore::os;
using namespace std::chrono_literals;

// Runs the private-file functions against real files, each test in a fresh folder of its own that
// is removed afterwards. The helpers check from outside what the system layer did: one reads the
// permissions or access list directly, one opens a file to others, one reads a file back and
// expects the read to be accepted. Because the folder starts empty, counting its entries after a
// write shows whether a temporary file or anything else stayed behind.
class PrivateFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The random number keeps test processes running at the same time out of each other's
        // folders, which the entry counts depend on.
        dir_ = fs::temp_directory_path() / ("tavlore-private-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        // With an error code, remove_all reports a failed removal there instead of throwing out of
        // the teardown.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string In(const std::string& name) const { return os::PathInFolder(dir_.string(), name); }
    // Counts only what lies directly in the folder, subfolders as one entry each; "." and ".." are
    // not listed.
    std::size_t Entries(const fs::path& folder) const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    fs::path dir_;
};

// Whether only the owner may open `path`: no permission bits for the group
// and others (POSIX); no access entry for anyone but this user and the
// system itself (Windows; Wine makes up the system's entry).
bool OwnerAlone(const fs::path& path)
{
#ifdef _WIN32
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD user[64] = {};
    DWORD size = 0;
    const bool known = GetTokenInformation(token, TokenUser, user, sizeof user, &size);
    CloseHandle(token);
    // The SID lies inside the user buffer, so self is valid only as long as that buffer.
    const PSID self = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
    // Counted in DWORDs and rounded up: 68 / 4 + 1 gives 18, or 72 bytes, enough for the largest
    // SID.
    DWORD system[SECURITY_MAX_SID_SIZE / sizeof(DWORD) + 1];
    size = sizeof system;
    CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size);
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!known || GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                                        nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    // A null list means no protection at all, so everyone has access; an empty list grants nobody
    // anything and passes.
    bool alone = acl != nullptr;
    for (DWORD i = 0; alone && i < acl->AceCount; ++i) {
        void* entry = nullptr;
        GetAce(acl, i, &entry);
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        // The SID is stored within the entry itself, beginning at SidStart, so that field's
        // address serves as the SID pointer.
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        // Only entries that allow access count; a deny entry gives nobody a way in.
        alone = allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || EqualSid(sid, self) || EqualSid(sid, system);
    }
    // acl points into the descriptor, so it may be freed only after the loop.
    LocalFree(descriptor);
    return alone;
#else
    // The owner's own bits are masked out: mode 600 leaves nothing and passes, 640 leaves 040 and
    // fails.
    return (fs::status(path).permissions() & (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none;
#endif
}

// Lets every user change the file at `path`.
void LetOthersWrite(const fs::path& path)
{
#ifdef _WIN32
    wchar_t everyone[] = L"Everyone";
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = FILE_GENERIC_READ | FILE_GENERIC_WRITE;
    // Adds these rights to those the list already grants, so the owner keeps access.
    access.grfAccessMode = GRANT_ACCESS;
    access.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    access.Trustee.ptstrName = everyone;
    PACL old = nullptr;
    PACL changed = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // SetNamedSecurityInfoW takes a pointer to non-const characters, hence a copy of its own.
    std::wstring name = path.wstring();
    ASSERT_EQ(GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old,
                                    nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(SetEntriesInAclW(1, &access, old, &changed), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, changed,
                                    nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    LocalFree(changed);
    LocalFree(descriptor);
#else
    // Adds the one bit and keeps the rest, so mode 600 becomes 602.
    fs::permissions(path, fs::perms::others_write, fs::perm_options::add);
#endif
}

// Uses EXPECT because ASSERT cannot stand in a function that returns a value; a refused read is
// recorded as a failure and the test goes on.
std::string ReadText(const std::string& path)
{
    const os::PrivateFile file = os::ReadPrivateFile(path, 1 << 20);
    EXPECT_EQ(file.Result, os::PrivateFile::Outcome::Read) << path << ": " << file.Reason;
    return file.Text;
}

TEST_F(PrivateFiles, WritesReplaceTheFileWholeAndLeaveNothingBeside)
{
    const std::string path = In("settings.conf");
    os::WritePrivateFile(path, "first\n");
    os::WritePrivateFile(path, std::string(100000, 'x'));  // longer than one write
    EXPECT_EQ(ReadText(path), std::string(100000, 'x'));
    // Going from 100000 bytes to none shows that no tail of the old content survives a shorter
    // write.
    os::WritePrivateFile(path, "");
    EXPECT_EQ(ReadText(path), "");
    EXPECT_EQ(Entries(dir_), 1u);
    EXPECT_TRUE(OwnerAlone(path));
}

TEST_F(PrivateFiles, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryOne)
{
    // A folder where the file should go: the rename fails.
    const std::string path = In("taken");
    fs::create_directory(path);
    EXPECT_THROW(os::WritePrivateFile(path, "secret"), os::SystemError);
    EXPECT_TRUE(fs::is_directory(path));
    // The one entry is the folder "taken" itself.
    EXPECT_EQ(Entries(dir_), 1u);
    // A folder that does not exist: nothing is made.
    EXPECT_THROW(os::WritePrivateFile(In("missing/file.conf"), "secret"), os::SystemError);
    EXPECT_FALSE(fs::exists(In("missing")));
}

// Missing and refused files come back as a result, while a failed read throws.
TEST_F(PrivateFiles, ReadsTellMissingFromRefusedFromFailed)
{
    EXPECT_EQ(os::ReadPrivateFile(In("none.conf"), 100).Result, os::PrivateFile::Outcome::Missing);
    // A missing parent folder counts as a missing file too, not as an error.
    EXPECT_EQ(os::ReadPrivateFile(In("none/deeper.conf"), 100).Result, os::PrivateFile::Outcome::Missing);

    fs::create_directory(In("folder"));
    const os::PrivateFile folder = os::ReadPrivateFile(In("folder"), 100);
    EXPECT_EQ(folder.Result, os::PrivateFile::Outcome::Refused);
    EXPECT_EQ(folder.Reason, "is not a plain file");

    const std::string big = In("big.conf");
    os::WritePrivateFile(big, std::string(101, 'x'));
    try {
        os::ReadPrivateFile(big, 100);
        ADD_FAILURE() << "a file over the limit was read";
    } catch (const os::SystemError& error) {
        EXPECT_STREQ(error.what(), "it is larger than 100 bytes");
    }
    // The limit is inclusive: 101 bytes pass with a limit of 101 and throw with 100.
    EXPECT_EQ(os::ReadPrivateFile(big, 101).Text.size(), 101u);
}

TEST_F(PrivateFiles, AFileOthersCanChangeIsRefusedUntilItIsTheUsersAlone)
{
    const std::string path = In("shared.conf");
    os::WritePrivateFile(path, "text");
    LetOthersWrite(path);
    const os::PrivateFile shared = os::ReadPrivateFile(path, 100);
    EXPECT_EQ(shared.Result, os::PrivateFile::Outcome::Refused);
    // rfind from position 0 tests only how the reason begins, leaving its further wording open.
    EXPECT_EQ(shared.Reason.rfind("can be changed by other users", 0), 0u) << shared.Reason;
    EXPECT_EQ(shared.Text, "");
    // Written anew, it is the user's alone again.
    os::WritePrivateFile(path, "text");
    EXPECT_EQ(ReadText(path), "text");
}

TEST_F(PrivateFiles, FoldersAreMadeForTheUserAloneAndAFileInTheWayIsNamed)
{
    const std::string folder = In("a/b/c");
    os::MakePrivateFolders(folder);
    os::MakePrivateFolders(folder);  // again: nothing to do
    // The levels in between are checked as well, since the one call had to make all three.
    for (const char* made : {"a", "a/b", "a/b/c"}) {
        SCOPED_TRACE(made);
        ASSERT_TRUE(fs::is_directory(dir_ / made));
        EXPECT_TRUE(OwnerAlone(dir_ / made));
    }
    // A file made in such a folder is one a read accepts.
    os::WritePrivateFile(os::PathInFolder(folder, "f.conf"), "text");
    EXPECT_EQ(ReadText(os::PathInFolder(folder, "f.conf")), "text");

    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is used as a folder.
    std::ofstream(In("file")) << "not a folder";
    try {
        os::MakePrivateFolders(In("file/sub"));
        ADD_FAILURE() << "a folder was made under a file";
    } catch (const os::SystemError& error) {
        // The error must name the file in the way, not the folder asked for; comparing as paths
        // disregards which separator Windows used.
        EXPECT_EQ(fs::path(error.Path()), fs::path(In("file")));
        EXPECT_STRNE(error.what(), "");
    }
}

TEST_F(PrivateFiles, TheFolderLockKeepsOthersWaitingUntilItGoes)
{
    // The holder sets the first once it has the lock, and keeps the lock until the test sets the
    // second.
    std::promise<void> locked, released;
    auto holder = std::async(std::launch::async, [&] {
        os::FolderLock lock(dir_.string());
        lock.Lock(1s);
        locked.set_value();
        released.get_future().wait();
    });
    // The other name of the same folder finds the same lock.
    const std::string sameFolder = os::PathInFolder(In("sub"), "..");
    // Has to exist before the first attempt, because the other name leads through it.
    fs::create_directory(In("sub"));
    // Each attempt runs on a thread of its own and is waited for at once; its lock goes with the
    // lambda, so a successful attempt blocks nobody later.
    auto taken = [&](std::chrono::milliseconds patience) {
        return std::async(std::launch::async,
                          [&, patience] {
                              os::FolderLock lock(sameFolder);
                              try {
                                  lock.Lock(patience);
                                  return true;
                              } catch (const os::SystemError&) {
                                  return false;
                              }
                          })
            .get();
    };
    // Without this wait the attempt below could come first and get the lock.
    ASSERT_EQ(locked.get_future().wait_for(10s), std::future_status::ready) << "the holder never took the lock";
    EXPECT_FALSE(taken(10ms)) << "the lock was taken while another held it";
    released.set_value();
    // Returns only after the holder's lock is destroyed, and rethrows what its Lock may have
    // thrown.
    holder.get();
    EXPECT_TRUE(taken(2s));
    // The constructor itself refuses a missing folder, before any call to Lock.
    EXPECT_THROW(os::FolderLock(In("missing")), os::SystemError);
}

TEST_F(PrivateFiles, NamesBeyondAsciiAreKept)
{
    const std::string name = "einstellungen-\xc3\xa9\xe2\x82\xac.conf";  // é and € in UTF-8
    const std::string path = In(name);
    os::WritePrivateFile(path, "text");
    EXPECT_EQ(ReadText(path), "text");
    ASSERT_EQ(Entries(dir_), 1u);
    // u8string gives UTF-8 on every platform, whereas string() on Windows depends on the code
    // page.
    const std::u8string listed = fs::directory_iterator(dir_)->path().filename().u8string();
    EXPECT_EQ(std::string(listed.begin(), listed.end()), name);
    EXPECT_EQ(os::FolderOf(path), dir_.string());
    // A name without a folder part belongs to the current folder.
    EXPECT_EQ(os::FolderOf("bare.conf"), ".");
}

}  // namespace
