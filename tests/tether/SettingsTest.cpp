// Settings from the environment, the pairing code as people type it, and the
// config file that keeps a viewer's own code apart from the codes a remote
// paired with.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "TestSystem.h"
#include "tether/PairingCodeFile.h"
#include "tether/TetheringManager.h"
#include "tether/TetheringSettings.h"
#include "tether/TetheringTypes.h"

namespace {

using namespace tether;
using tavlore::test::AccessOf;
using tavlore::test::kPrivateFileAccess;
using tavlore::test::kPrivateFolderAccess;
namespace fs = std::filesystem;

// Two well-formed identifiers, braces and hexadecimal groups included, that let a test tell the
// entries of two viewers apart in one file.
const std::string kViewerA = "{0A1B2C3D-0000-1111-2222-333344445555}";
const std::string kViewerB = "{9F8E7D6C-AAAA-BBBB-CCCC-DDDDEEEEFFFF}";

// Sets environment variables for one test and restores them afterwards, and
// gives each test a folder of its own.
class Environment : public ::testing::Test {
protected:
    // Records the old value only the first time a name is set. A test that sets TETHER_PORT_BASE
    // to 30000 and then to 80 still gets back what was there before it began, not 30000.
    void Set(const char* name, const std::string& value)
    {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            // Copied into a string at once, because the pointer from getenv may no longer be valid
            // after the environment changes.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        tavlore::test::SetEnvironment(name, value);
    }
    void Unset(const char* name)
    {
        // Goes through Set so that the old value is recorded for TearDown; the empty value it
        // leaves is removed by the next line.
        Set(name, "");
        tavlore::test::SetEnvironment(name, std::nullopt);
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved_)
            tavlore::test::SetEnvironment(name, value);
        // The error code keeps remove_all from throwing, as cleaning up must not fail a test.
        // Tests that never make the folder pass through here too.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // Writes the text as the test's tether.conf and returns its path. The file gets exactly the
    // given mode, by default read and write for the owner alone, whatever the umask is.
    std::string WriteConfig(const std::string& text, fs::perms mode = fs::perms::owner_read | fs::perms::owner_write)
    {
        fs::create_directories(dir_);
        const fs::path path = dir_ / "tether.conf";
        // A fresh file starts with fresh access rights. Rights that a test gave to others through
        // the access list would otherwise still be on the file written next.
        fs::remove(path);
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before the mode changes and before a test reads it.
        std::ofstream(path) << text;
        fs::permissions(path, mode);
        return path.string();
    }
    // Loads the settings anew from the environment and returns the message of the refusal. An
    // exception of another type is not caught and fails the test.
    std::string ErrorOf()
    {
        try {
            LoadTetheringSettings();
        } catch (const ETetheringException& error) {
            return error.Message();
        }
        return "(no error)";
    }
    // The same for a config file. A file that does not exist also gives "(no error)", since
    // reading it is not a fault.
    static std::string ReadError(const std::string& path)
    {
        try {
            ReadPairingCodeFile(path);
        } catch (const ETetheringException& error) {
            return error.Message();
        }
        return "(no error)";
    }
    static std::string Text(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The process id keeps test programs that run at the same time apart. Tests within one process
    // use the same path one after the other, which works because TearDown empties it. The folder
    // is not made here: WriteConfig, the test or the code under test does that.
    fs::path dir_ =
        fs::temp_directory_path() / ("tavlore-settings-test-" + std::to_string(tavlore::test::CurrentProcessId()));

private:
    // The values from before the test by variable name; nullopt marks a variable that was not set,
    // which TearDown removes again.
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(Environment, SettingsAreReadAndFaultsNameTheVariable)
{
    // Four good values as the base. Each row below spoils a single one of them, so the error can
    // come only from that row.
    Set("TETHER_PASSWORD", "k7rmq-x9pd2");
    Set("TETHER_LOOPBACK_ONLY", "1");
    Set("TETHER_PORT_BASE", "30000");
    Set("TETHER_TIME_SCALE", "0.25");
    const auto settings = LoadTetheringSettings();
    EXPECT_EQ(settings.Password, "K7RMQX9PD2");  // as typed, normalized
    EXPECT_TRUE(settings.LoopbackOnly);
    EXPECT_EQ(settings.PortBase, 30000);
    EXPECT_DOUBLE_EQ(settings.TimeScale, 0.25);

    // The error is compared as a whole. "ABCDEFGHJ" is one character short. "PASSWORD12" has the
    // right length, and its first character outside the alphabet, the O, is the one named. The
    // repeated and run checks work on the normalized code, so "aaaaa-aaaaa" is caught despite its
    // dash. "ABCDEFGHJK" counts as a run because the alphabet has no I, and "zyxwv utsrq" because
    // a run backwards counts too. 65496 is the first port base above the range.
    const struct {
        const char* variable;
        const char* value;
        const char* error;
    } faults[] = {
        {"TETHER_PASSWORD", "ABCDEFGHJ", "The pairing code must have at least 10 characters: TETHER_PASSWORD"},
        {"TETHER_PASSWORD", "PASSWORD12",
         "The pairing code may hold only the digits 2 to 9 and the letters A to Z without I, L and O, not 'O': "
         "TETHER_PASSWORD"},
        {"TETHER_PASSWORD", "2222222222",
         "The pairing code is one character repeated, which anyone would guess first; use a random code (a viewer "
         "makes one when none is set): TETHER_PASSWORD"},
        {"TETHER_PASSWORD", "aaaaa-aaaaa",
         "The pairing code is one character repeated, which anyone would guess first; use a random code (a viewer "
         "makes one when none is set): TETHER_PASSWORD"},
        {"TETHER_PASSWORD", "ABCDEFGHJK",
         "The pairing code is a run of the alphabet, which anyone would guess first; use a random code (a viewer "
         "makes one when none is set): TETHER_PASSWORD"},
        {"TETHER_PASSWORD", "zyxwv utsrq",
         "The pairing code is a run of the alphabet, which anyone would guess first; use a random code (a viewer "
         "makes one when none is set): TETHER_PASSWORD"},
        {"TETHER_LOOPBACK_ONLY", "yes", "TETHER_LOOPBACK_ONLY must be 0 or 1, not 'yes'"},
        {"TETHER_PORT_BASE", "80", "TETHER_PORT_BASE must be a port from 1024 to 65495, not '80'"},
        {"TETHER_PORT_BASE", "65496", "TETHER_PORT_BASE must be a port from 1024 to 65495, not '65496'"},
        {"TETHER_TIME_SCALE", "2", "TETHER_TIME_SCALE must be a number above 0 and at most 1, not '2'"},
        {"TETHER_TIME_SCALE", "0", "TETHER_TIME_SCALE must be a number above 0 and at most 1, not '0'"},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(std::string(fault.variable) + "=" + fault.value);
        // Copied before Set changes the variable. getenv cannot give null here, because each
        // variable in the table was set at the start of the test; a new row for another variable
        // needs a good value there first.
        const std::string good = std::getenv(fault.variable);
        Set(fault.variable, fault.value);
        EXPECT_EQ(ErrorOf(), fault.error);
        Set(fault.variable, good);
    }
    // With all good values back there is no error, so none of the rows left anything behind.
    EXPECT_EQ(ErrorOf(), "(no error)");
}

TEST(PairingCode, IsReadAsPeopleTypeItAndShownInGroupsOfFive)
{
    // Spaces, tabs and dashes drop out wherever they stand and letters become upper case. The
    // shown form puts a dash between groups of five, so 15 characters get two dashes and none at
    // the end. Input made of separators alone counts as empty.
    const struct {
        const char* typed;
        const char* normalized;
        const char* shown;
    } table[] = {
        {"ABCDEFGHJK", "ABCDEFGHJK", "ABCDE-FGHJK"},
        {"abcde-fghjk", "ABCDEFGHJK", "ABCDE-FGHJK"},
        {" AbCdE FgHjK ", "ABCDEFGHJK", "ABCDE-FGHJK"},
        {"a-b-c-d-e\tf g h j k", "ABCDEFGHJK", "ABCDE-FGHJK"},
        {"23456789ABCDEFG", "23456789ABCDEFG", "23456-789AB-CDEFG"},
        {"", "", ""},
        {"--  --", "", ""},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(NormalizePairingCode(row.typed), row.normalized);
        // Takes the text as typed, not the normalized code: formatting has to normalize by itself.
        EXPECT_EQ(FormatPairingCode(row.typed), row.shown);
    }
}

TEST(PairingCode, ConfiguredCodesNeedTenCharactersOfTheAlphabetAndEnteredOnesExactlyTen)
{
    const std::string alphabet = "the digits 2 to 9 and the letters A to Z without I, L and O";
    // An empty string means that the code has no problem. A wrong character is reported before a
    // wrong length: "ABCDEFGHJK\nX" has 12 characters, yet the message is about the line break,
    // which unlike a tab is no separator. Extra length is a fault only for an entered code.
    // Neither check looks for runs of the alphabet, so "ABCDE-FGHJK" passes here although
    // LoadTetheringSettings refuses it.
    const struct {
        std::string code;
        std::string configured;  // PairingCodeProblem
        std::string entered;     // EnteredPairingCodeProblem
    } table[] = {
        {"ABCDE-FGHJK", "", ""},
        {"abcdefghjk", "", ""},
        {"ABCDEFGHJKMNPQ", "", "A viewer's code has 10 characters, not 14"},
        {"ABCDEFGHJ", "The pairing code must have at least 10 characters", "A viewer's code has 10 characters, not 9"},
        {"ABCDE-FGH0K", "The pairing code may hold only " + alphabet + ", not '0'",
         "A viewer's code holds only " + alphabet + ", not '0'"},
        {"abcde-fghjl", "The pairing code may hold only " + alphabet + ", not 'L'",
         "A viewer's code holds only " + alphabet + ", not 'L'"},
        {"ABCDEFGHJK\nX",
         "The pairing code may hold only " + alphabet + ", not a character that is not a letter or digit",
         "A viewer's code holds only " + alphabet + ", not a character that is not a letter or digit"},
        {"", "The pairing code must have at least 10 characters", "Enter the code shown on the viewer's screen"},
        {" - ", "The pairing code must have at least 10 characters", "Enter the code shown on the viewer's screen"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(PairingCodeProblem(row.code), row.configured);
        EXPECT_EQ(EnteredPairingCodeProblem(row.code), row.entered);
    }
}

TEST_F(Environment, TheProcessSettingsDropTheCodeOnceAManagerHoldsIt)
{
    // Random, so the comparison below can match only if the process settings were loaded after
    // this code was set.
    const std::string code = GeneratePairingCode();
    Set("TETHER_PASSWORD", code);
    Set("TETHER_LOOPBACK_ONLY", "1");
    // The process settings are loaded once and then kept. If something earlier in this process
    // asked for them, they do not hold this test's code and there is nothing to check.
    if (ProcessTetheringSettings().Password != code)
        GTEST_SKIP() << "the process settings were loaded before this test";
    TetheringSettings settings = ProcessTetheringSettings();
    // The manager starts from a copy without the code, so HasPassword below can be true only
    // through SetPassword.
    settings.Password.clear();
    TTetheringManager manager(settings);
    manager.SetPassword(ProcessTetheringSettings().Password);  // as a program hands it over
    // Must come after SetPassword: it empties the code in the process settings, and the manager
    // would otherwise be handed an empty one.
    ForgetProcessPairingCode();
    EXPECT_TRUE(manager.HasPassword());
    EXPECT_TRUE(ProcessTetheringSettings().Password.empty());
    // Nor does the environment keep it (nor /proc/<pid>/environ).
    EXPECT_TRUE(LoadTetheringSettings().Password.empty());
    const char* left = std::getenv("TETHER_PASSWORD");
    // Accepts both outcomes: the variable is gone, or its value was overwritten with null bytes.
    // In the second case the string built from `left` ends at the first null byte and is empty.
    EXPECT_TRUE(!left || std::string(left).find_first_not_of('\0') == std::string::npos);
}

TEST(PairingCode, NewCodesAreTenCharactersOfTheAlphabetAndDiffer)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string code = GeneratePairingCode();
        EXPECT_EQ(code.size(), kPairingCodeLength);
        // The alphabet has 31 characters: the 8 digits from 2 to 9 and 23 letters.
        EXPECT_EQ(code.find_first_not_of("23456789ABCDEFGHJKMNPQRSTUVWXYZ"), std::string::npos) << code;
        EXPECT_EQ(EnteredPairingCodeProblem(code), "");
        seen.insert(code);
    }
    // With 31 to the power of 10, about 8.2e14, possible codes, a repeat among 200 evenly random
    // ones has a chance of about 2 in 100 billion. A failure here points to the generator, not to
    // bad luck.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(PairingCode, ManagersKeepTheCodeNormalizedAndTakeAnIdentifierOnlyWhileDisabled)
{
    TTetheringManager manager(TetheringSettings{});
    EXPECT_THROW(manager.SetPassword("ABCDEFGHJ"), ETetheringException);
    // A run of the alphabet is taken here, although the environment and the config file refuse it:
    // SetPassword does not apply that check.
    EXPECT_NO_THROW(manager.SetPassword("abcde fghjk"));
    EXPECT_TRUE(manager.HasPassword());
    EXPECT_THROW(manager.SetIdentifier("{not-an-identifier}"), ETetheringException);
    manager.SetIdentifier(kViewerA);
    EXPECT_EQ(manager.Identifier(), kViewerA);

    // The identifier can also come in with the settings, in which case the manager has it from
    // construction on.
    TetheringSettings settings;
    settings.ManagerIdentifier = kViewerB;
    EXPECT_EQ(TTetheringManager(settings).Identifier(), kViewerB);
}

TEST_F(Environment, ViewerMakesItsIdentityOnceInAFolderOfItsOwn)
{
    // Two levels are missing, and both have to be made with private access, not just the innermost
    // one.
    const fs::path path = dir_ / "fresh/tavlore/tether.conf";  // no folder yet
    const ViewerIdentity first = LoadViewerIdentity(path.string());
    EXPECT_TRUE(first.MadeCode);
    EXPECT_TRUE(IsManagerIdentifier(first.Identifier)) << first.Identifier;
    EXPECT_EQ(EnteredPairingCodeProblem(first.Code), "");
    EXPECT_EQ(AccessOf(dir_ / "fresh"), kPrivateFolderAccess);
    EXPECT_EQ(AccessOf(dir_ / "fresh/tavlore"), kPrivateFolderAccess);
    EXPECT_EQ(AccessOf(path), kPrivateFileAccess);
    // The file holds the code in its shown form with the dash, while the identity carries it
    // normalized.
    EXPECT_NE(Text(path.string()).find("viewer-code = " + FormatPairingCode(first.Code) + "\n"), std::string::npos);

    // The second load must read what the first one stored: making anything new would change the
    // code that paired remotes already know.
    const ViewerIdentity again = LoadViewerIdentity(path.string());
    EXPECT_FALSE(again.MadeCode);
    EXPECT_EQ(again.Identifier, first.Identifier);
    EXPECT_EQ(again.Code, first.Code);
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "fresh/tavlore"), fs::directory_iterator()), 1);
}

TEST_F(Environment, AViewerIdentityThatCannotBeStoredServesThisRunAndSaysWhy)
{
    fs::create_directories(dir_);
    // A plain file in place of a folder makes the creation fail for every user. Taking away
    // permissions would not stop an administrator.
    std::ofstream(dir_ / "not-a-folder") << "a file where the folder should be\n";
    const std::string path = (dir_ / "not-a-folder/tavlore/tether.conf").string();
    const ViewerIdentity first = LoadViewerIdentity(path);
    EXPECT_TRUE(first.MadeCode);
    EXPECT_TRUE(IsManagerIdentifier(first.Identifier)) << first.Identifier;
    EXPECT_EQ(EnteredPairingCodeProblem(first.Code), "");
    // NotStored carries the reason as text for the user. It has to name the step that failed and
    // the file concerned, so both are looked for.
    EXPECT_TRUE(first.NotStored.starts_with("Cannot make the folder ")) << first.NotStored;
    EXPECT_NE(first.NotStored.find(path), std::string::npos) << first.NotStored;
    EXPECT_NE(LoadViewerIdentity(path).Code, first.Code);  // nothing was kept

    // An identifier that is stored stays; the code made beside it serves this run.
    const std::string stored = WriteConfig("viewer-identifier = " + kViewerA + "\n");
    // The folder can be entered and read but takes no new files. The settings file itself stays
    // writable for its owner, so storing fails only because it needs to create a file beside it.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    // An administrator writes anyway, and Windows keeps no folder read-only.
    if (!std::ofstream(dir_ / "probe").is_open()) {
        const ViewerIdentity partly = LoadViewerIdentity(stored);
        EXPECT_EQ(partly.Identifier, kViewerA);
        EXPECT_TRUE(partly.MadeCode);
        EXPECT_TRUE(partly.NotStored.starts_with("Cannot write the Tavlore settings file " + stored))
            << partly.NotStored;
        // The failed attempt must leave the old content whole, neither cut short nor half written.
        EXPECT_EQ(Text(stored), "viewer-identifier = " + kViewerA + "\n");
    }
    // Gives the folder its write permission back; without it TearDown could not delete what is
    // inside.
    fs::permissions(dir_, fs::perms::owner_all);

    // For a caller that has no path to store at: the text passed in comes back as the reason.
    const ViewerIdentity nowhere = ViewerIdentityForThisRun("No place");
    EXPECT_TRUE(nowhere.MadeCode);
    EXPECT_TRUE(IsManagerIdentifier(nowhere.Identifier));
    EXPECT_EQ(nowhere.NotStored, "No place");
}

TEST_F(Environment, ViewerCodeAndPairedCodesAreSeparateKeysAndSeveralViewersAreKept)
{
    const std::string path = (dir_ / "tether.conf").string();
    const ViewerIdentity own = LoadViewerIdentity(path);
    const std::string codeA = GeneratePairingCode();
    const std::string codeB = GeneratePairingCode();
    StorePairedViewerCode(path, kViewerA, codeA);
    // Stored with a leading space and a dash; the file must give back the plain normalized code,
    // as the comparison with codeB shows.
    StorePairedViewerCode(path, kViewerB, FormatPairingCode(codeB).insert(0, " "));  // as typed
    // The remote storing a code, even the viewer's own identifier's, never
    // changes the viewer's code.
    StorePairedViewerCode(path, own.Identifier, codeA);

    const PairingCodeFile file = ReadPairingCodeFile(path);
    EXPECT_EQ(file.ViewerIdentifier, own.Identifier);
    EXPECT_EQ(file.ViewerCode, own.Code);
    // The viewer's own identifier is listed here with codeA, while ViewerCode above still holds
    // own.Code: the two keys do not touch even for the same identifier.
    const std::map<std::string, std::string> expected{{kViewerA, codeA}, {kViewerB, codeB}, {own.Identifier, codeA}};
    EXPECT_EQ(file.PairedViewers, expected);
    EXPECT_EQ(LoadViewerIdentity(path).Code, own.Code);

    // A later code for a viewer replaces its earlier one only.
    const std::string newA = GeneratePairingCode();
    StorePairedViewerCode(path, kViewerA, newA);
    EXPECT_EQ(ReadPairingCodeFile(path).PairedViewers.at(kViewerA), newA);
    EXPECT_EQ(ReadPairingCodeFile(path).PairedViewers.at(kViewerB), codeB);
    // Storing checks both parts: first a code that is one character short, then a name that is no
    // identifier.
    EXPECT_THROW(StorePairedViewerCode(path, kViewerA, "ABCDEFGHJ"), ETetheringException);
    EXPECT_THROW(StorePairedViewerCode(path, "viewer", codeA), ETetheringException);
}

TEST_F(Environment, AnExistingConfigFolderOfOursIsMadeOursAlone)
{
    if (tavlore::test::kWindows)
        GTEST_SKIP() << "no mode bits there: a folder made there is private by its access list";
    Set("XDG_CONFIG_HOME", dir_.string());
    // TETHER_CONFIG comes before XDG_CONFIG_HOME in UserConfigPath. If the caller's environment
    // had it set, the test would work on that file instead of its own folder.
    Unset("TETHER_CONFIG");
    const fs::path folder = dir_ / "tavlore";
    fs::create_directories(folder);
    // Mode 755: others may list and enter the folder, as is usual for a folder made with a common
    // umask.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    LoadViewerIdentity(UserConfigPath());
    // The mask leaves only the bits of group and others, so the test does not depend on what the
    // owner may do.
    EXPECT_EQ(fs::status(folder).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
        << "the folder with the codes stayed open to others";
}

TEST_F(Environment, WhereARemotePairedIsKeptBesideTheCodes)
{
    const std::string path = (dir_ / "tether.conf").string();
    const std::string code = GeneratePairingCode();
    StorePairedViewerCode(path, kViewerA, code);
    StorePairedViewerAddress(path, kViewerA, "192.168.1.20:47140");
    // kViewerB has an address but no code: the two kinds of entry are stored independently of each
    // other.
    StorePairedViewerAddress(path, kViewerB, "10.0.0.2:47141");
    StorePairedViewerAddress(path, kViewerA, "192.168.1.21:47140");  // paired elsewhere since
    const PairingCodeFile file = ReadPairingCodeFile(path);
    const std::map<std::string, std::string> expected{{kViewerA, "192.168.1.21:47140"}, {kViewerB, "10.0.0.2:47141"}};
    EXPECT_EQ(file.PairedAddresses, expected);
    EXPECT_EQ(file.PairedViewers.at(kViewerA), code);
    // An address is a numeric IPv4 address with a port from 1 to 65535. The cases are a missing
    // port, a host name, IPv6, and the ports just outside the range at both ends.
    for (const char* bad : {"192.168.1.20", "somewhere:47140", "[::1]:47140", "192.168.1.20:0", "192.168.1.20:65536"})
        EXPECT_THROW(StorePairedViewerAddress(path, kViewerA, bad), ETetheringException) << bad;
    EXPECT_THROW(StorePairedViewerAddress(path, "viewer", "10.0.0.2:47141"), ETetheringException);
    // A line that holds no address is refused, naming the line.
    const std::string broken = WriteConfig(std::string("paired-address ") + kViewerA + " = here\n");
    // Such a line has to be written by hand, since StorePairedViewerAddress refuses to store it.
    try {
        ReadPairingCodeFile(broken);
        ADD_FAILURE() << "a malformed address was read";
    } catch (const ETetheringException& error) {
        EXPECT_NE(std::string(error.what()).find("line 1"), std::string::npos) << error.what();
    }
}

TEST_F(Environment, ChangesFromTwoProgramsAtOnceAreAllKept)
{
    const std::string path = (dir_ / "tether.conf").string();
    // Each change reads the whole file and writes it again, so two writers without a lock between
    // them would overwrite each other's entries. Two threads that share nothing but the path take
    // the place of two programs.
    auto store = [&](char first) {
        for (int i = 0; i < 20; ++i) {
            char identifier[40];
            // The first character keeps the two writers' identifiers apart: A0000000 to A0000019
            // and B0000000 to B0000019. Both letters are hexadecimal digits, so the form is valid.
            // The result has 38 characters and fits the buffer with its null byte.
            std::snprintf(identifier, sizeof identifier, "{%c%07d-0000-0000-0000-000000000000}", first, i);
            StorePairedViewerCode(path, identifier, GeneratePairingCode());
        }
    };
    std::thread other(store, 'A');
    store('B');
    other.join();
    // 20 entries from each writer; any lost change gives a smaller number.
    EXPECT_EQ(ReadPairingCodeFile(path).PairedViewers.size(), 40u);
}

TEST_F(Environment, PasswordOfAnEarlierVersionBecomesTheViewersCodeAndIsCheckedThen)
{
    const std::string path = WriteConfig("# earlier\npassword = k7rmq-x9pd2\n");
    // The remote leaves it where it is.
    StorePairedViewerCode(path, kViewerA, GeneratePairingCode());
    // The old value is kept just as it was written, neither normalized nor checked, until a viewer
    // takes it over.
    EXPECT_EQ(ReadPairingCodeFile(path).LegacyPassword, "k7rmq-x9pd2");
    // The viewer keeps the code its remotes know; the old line goes.
    const ViewerIdentity own = LoadViewerIdentity(path);
    // Not a new code: the old password, normalized, moved to the viewer's own key.
    EXPECT_FALSE(own.MadeCode);
    EXPECT_EQ(own.Code, "K7RMQX9PD2");
    const PairingCodeFile file = ReadPairingCodeFile(path);
    EXPECT_EQ(file.LegacyPassword, "");
    EXPECT_EQ(file.ViewerCode, "K7RMQX9PD2");
    // The entry stored before the takeover must survive the rewriting of the file.
    EXPECT_EQ(file.PairedViewers.size(), 1u);

    // A short or weak code of an earlier version is refused, naming the file.
    WriteConfig("password = Tavlore1\n");
    try {
        LoadViewerIdentity(path);
        ADD_FAILURE() << "a short password was taken";
    } catch (const ETetheringException& error) {
        // "Tavlore1" has only 8 characters, but the character check comes first. It names the
        // first one outside the alphabet, the L, in upper case because the code is normalized
        // before the check.
        EXPECT_EQ(error.Message(),
                  "The pairing code may hold only the digits 2 to 9 and the letters A to Z without I, L and O, not "
                  "'L': the password of the Tavlore settings file " +
                      path + " (remove that line and the viewer makes a new code)");
    }
}

TEST_F(Environment, UnsafeOrMalformedFilesAreRefusedNamingTheFile)
{
    const std::string path = (dir_ / "tether.conf").string();
    const auto rw = fs::perms::owner_read | fs::perms::owner_write;
    const struct {
        const char* what;
        std::string text;
        fs::perms mode;
        std::string error;
    } table[] = {
        {"group-writable", "", rw | fs::perms::group_write,
         "The Tavlore settings file " + path +
             " can be changed by other users (mode 620); make it yours alone: chmod 600 " + path},
        {"writable by others", "", rw | fs::perms::others_write,
         "The Tavlore settings file " + path +
             " can be changed by other users (mode 602); make it yours alone: chmod 600 " + path},
        {"readable by the group", "", rw | fs::perms::group_read,
         "The Tavlore settings file " + path +
             " can be read by other users (mode 640); make it yours alone: chmod 600 " + path},
        {"readable by all", "", rw | fs::perms::group_read | fs::perms::others_read,
         "The Tavlore settings file " + path +
             " can be read by other users (mode 644); make it yours alone: chmod 600 " + path},
        {"readable by others", "", rw | fs::perms::others_read,
         "The Tavlore settings file " + path +
             " can be read by other users (mode 604); make it yours alone: chmod 600 " + path},
        {"a run of the alphabet", "viewer-code = ABCDE-FGHJK\n", rw,
         "The pairing code is a run of the alphabet, which anyone would guess first; use a random code (a viewer "
         "makes one when none is set): line 1 of the Tavlore settings file " +
             path},
        {"no key", "viewer-code\n", rw,
         "Malformed setting (expected key = value) on line 1 of the Tavlore settings file " + path},
        {"unknown key", "# c\ncolour = blue\n", rw,
         "Unknown setting 'colour' on line 2 of the Tavlore settings file " + path},
        {"short viewer code", "viewer-code = ABCDE\n", rw,
         "The pairing code must have at least 10 characters: line 1 of the Tavlore settings file " + path},
        {"paired code with a stranger", "paired-viewer " + kViewerA + " = ABCDE-FGHJ1\n", rw,
         "The pairing code may hold only the digits 2 to 9 and the letters A to Z without I, L and O, not '1': line 1 "
         "of the Tavlore settings file " +
             path},
        {"bad identifier", "paired-viewer viewer = ABCDE-FGHJK\n", rw,
         "The viewer identifier is not of the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} on line 1 of the Tavlore "
         "settings file " +
             path},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        WriteConfig(row.text, row.mode);
        std::string error = row.error;
        // Only the rows about access rights take this branch. They all get the same right on
        // Windows, so one message replaces their different ones; the rows about content expect the
        // same text on every system.
        if (row.mode != rw && tavlore::test::kWindows) {
            // No permission bits here: other users get the right to write
            // in the file's access list.
            tavlore::test::LetOthersChange(path);
            error = "The Tavlore settings file " + path +
                    " can be changed by other users; make it yours alone: remove the others from its permissions";
        }
        EXPECT_EQ(ReadError(path), error);
        // A change is refused as well, and the file stays as it was.
        EXPECT_THROW(StorePairedViewerCode(path, kViewerA, GeneratePairingCode()), ETetheringException);
        // Compares the whole text, so a refused change that still touched the file would show.
        EXPECT_EQ(Text(path), row.text);
    }
    EXPECT_EQ(ReadError((dir_ / "missing.conf").string()), "(no error)");  // nothing stored yet
}

TEST_F(Environment, ASymbolicLinkIsRefusedAndLeftAsItIs)
{
    // This code is a run of the alphabet, which the plain file would be refused for. The message
    // about the link therefore shows that the link is checked before the content is read.
    const std::string real = WriteConfig("viewer-code = ABCDE-FGHJK\n");
    const std::string link = (dir_ / "link.conf").string();
    if (!tavlore::test::TryCreateSymlink(real, link))
        GTEST_SKIP() << "this user cannot make symbolic links here (Windows without the privilege, Wine)";
    EXPECT_EQ(ReadError(link), "The Tavlore settings file " + link + " is a symbolic link; it must be a plain file");
    EXPECT_THROW(LoadViewerIdentity(link), ETetheringException);
    // Writing a new file and renaming it over the path would turn the link into a plain file, and
    // writing through it would change the target. Neither may happen.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Text(real), "viewer-code = ABCDE-FGHJK\n");
}

TEST_F(Environment, ConfigFileIsTetherConfigElseInTheUsersConfigFolder)
{
    if (tavlore::test::kWindows) {
        // TETHER_CONFIG is taken as the full path of the file. APPDATA names only a folder, to
        // which the rest of the path is added.
        Set("TETHER_CONFIG", "D:\\somewhere\\t.conf");
        EXPECT_EQ(UserConfigPath(), "D:\\somewhere\\t.conf");
        Unset("TETHER_CONFIG");
        Set("APPDATA", "C:\\Users\\someone\\AppData\\Roaming");
        EXPECT_EQ(UserConfigPath(), "C:\\Users\\someone\\AppData\\Roaming\\Tavlore\\tether.conf");
        // Without the variable, the system names the roaming folder.
        Unset("APPDATA");
        // Only the end of the path is checked, because the folder before it depends on the user
        // who runs the test.
        EXPECT_NE(UserConfigPath().find("\\Tavlore\\tether.conf"), std::string::npos) << UserConfigPath();
        return;
    }
    // From here each step removes the variable that took precedence and sets the next one: first
    // TETHER_CONFIG, then XDG_CONFIG_HOME, then HOME with .config added. A value left over from an
    // earlier step would hide the one being tested.
    Set("TETHER_CONFIG", "/somewhere/t.conf");
    EXPECT_EQ(UserConfigPath(), "/somewhere/t.conf");
    Unset("TETHER_CONFIG");
    Set("XDG_CONFIG_HOME", "/xdg");
    EXPECT_EQ(UserConfigPath(), "/xdg/tavlore/tether.conf");
    Unset("XDG_CONFIG_HOME");
    Set("HOME", "/home/someone");
    EXPECT_EQ(UserConfigPath(), "/home/someone/.config/tavlore/tether.conf");
    Unset("HOME");
    // With none of the three variables left there is no folder to derive a path from, and the call
    // throws instead of returning a relative or empty path.
    EXPECT_THROW(UserConfigPath(), ETetheringException);
}

TEST(ShippedFiles, HoldNoPairingCode)
{
    // TAVLORE_SOURCE_DIR has to be defined by the build as a string. The check looks at the source
    // tree, so it does not depend on the folder the test is started from.
    EXPECT_FALSE(fs::exists(std::string(TAVLORE_SOURCE_DIR) + "/resources/tether.conf"));
}

}  // namespace
