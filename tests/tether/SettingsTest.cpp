// Settings from the environment and the config file, and the pairing code:
// which codes are refused, new codes, storing one.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "tether/TetheringManager.h"
#include "tether/TetheringSettings.h"
#include "tether/TetheringTypes.h"

namespace {

using namespace tether;
namespace fs = std::filesystem;

// Sets environment variables for one test and restores them afterwards.
class Environment : public ::testing::Test {
protected:
    void Set(const char* name, const std::string& value)
    {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name, value.c_str(), 1);
    }
    void Unset(const char* name)
    {
        Set(name, "");
        ::unsetenv(name);
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        fs::remove_all(dir_);
    }
    fs::path WriteConfig(const std::string& text)
    {
        fs::create_directories(dir_);
        const fs::path path = dir_ / "tether.conf";
        std::ofstream(path) << text;
        return path;
    }
    std::string ErrorOf()
    {
        try {
            LoadTetheringSettings();
        } catch (const ETetheringException& error) {
            return error.Message();
        }
        return "(no error)";
    }

    fs::path dir_ = fs::temp_directory_path() / ("tavlore-settings-test-" + std::to_string(::getpid()));

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(Environment, EnvironmentPasswordWinsOverTheConfigFile)
{
    Set("TETHER_CONFIG", WriteConfig("password = FromFile\n").string());
    Set("TETHER_PASSWORD", "FromEnvironment");
    EXPECT_EQ(LoadTetheringSettings().Password, "FromEnvironment");
    Unset("TETHER_PASSWORD");
    EXPECT_EQ(LoadTetheringSettings().Password, "FromFile");
}

TEST_F(Environment, ConfigFileIsFoundInTheUsersConfigDirectory)
{
    Unset("TETHER_PASSWORD");
    Unset("TETHER_CONFIG");
    fs::create_directories(dir_ / "tavlore");
    std::ofstream(dir_ / "tavlore/tether.conf") << "# comment\n\npassword = InXdgConfig\n";
    Set("XDG_CONFIG_HOME", dir_.string());
    EXPECT_EQ(LoadTetheringSettings().Password, "InXdgConfig");
}

TEST_F(Environment, MalformedSettingsNameTheFileOrVariable)
{
    Unset("TETHER_PASSWORD");
    const std::string path = WriteConfig("password\n").string();
    Set("TETHER_CONFIG", path);
    EXPECT_EQ(ErrorOf(), "Malformed line 1 in the tethering config file " + path + ": expected key = value");
    WriteConfig("colour = blue\n");
    EXPECT_EQ(ErrorOf(), "Unknown setting 'colour' on line 1 of the tethering config file " + path);
    WriteConfig("password = short\n");
    EXPECT_EQ(ErrorOf(), "The pairing code must have at least 8 characters: the tethering config file " + path);
    Set("TETHER_CONFIG", (dir_ / "missing.conf").string());
    EXPECT_EQ(LoadTetheringSettings().Password, "");  // no code yet
    Set("TETHER_PASSWORD", "1234567");
    EXPECT_EQ(ErrorOf(), "The pairing code must have at least 8 characters: TETHER_PASSWORD");
    Set("TETHER_PASSWORD", "12345678");
    Set("TETHER_PORT_BASE", "80");
    EXPECT_EQ(ErrorOf(), "TETHER_PORT_BASE must be a port from 1024 to 65495, not '80'");
    Set("TETHER_PORT_BASE", "30000");
    Set("TETHER_TIME_SCALE", "2");
    EXPECT_EQ(ErrorOf(), "TETHER_TIME_SCALE must be a number above 0 and at most 1, not '2'");
}

TEST_F(Environment, LoopbackPortBaseAndTimeScaleAreRead)
{
    Set("TETHER_PASSWORD", "12345678");
    Set("TETHER_LOOPBACK_ONLY", "1");
    Set("TETHER_PORT_BASE", "30000");
    Set("TETHER_TIME_SCALE", "0.25");
    const auto settings = LoadTetheringSettings();
    EXPECT_TRUE(settings.LoopbackOnly);
    EXPECT_EQ(settings.PortBase, 30000);
    EXPECT_DOUBLE_EQ(settings.TimeScale, 0.25);
}

TEST_F(Environment, StoredCodeIsWrittenReadableByTheUserAloneAndReadBack)
{
    Unset("TETHER_PASSWORD");
    Unset("TETHER_CONFIG");
    Set("XDG_CONFIG_HOME", (dir_ / "fresh").string());  // the folder does not exist yet
    EXPECT_EQ(LoadTetheringSettings().Password, "");
    const std::string code = GeneratePairingCode();
    const std::string path = StorePairingCode(code);
    EXPECT_EQ(path, (dir_ / "fresh/tavlore/tether.conf").string());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(LoadTetheringSettings().Password, code);
    // A second code replaces the first; no temporary file stays behind.
    const std::string second = GeneratePairingCode();
    StorePairingCode(second);
    EXPECT_EQ(LoadTetheringSettings().Password, second);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "fresh/tavlore"), fs::directory_iterator()), 1);
    EXPECT_THROW(StorePairingCode("short"), ETetheringException);
    EXPECT_EQ(LoadTetheringSettings().Password, second);
}

TEST_F(Environment, TheProcessSettingsDropTheCodeOnceAManagerHoldsIt)
{
    const std::string code = GeneratePairingCode();
    Set("TETHER_PASSWORD", code);
    Set("TETHER_LOOPBACK_ONLY", "1");
    if (ProcessTetheringSettings().Password != code)
        GTEST_SKIP() << "the process settings were loaded before this test";
    TetheringSettings settings = ProcessTetheringSettings();
    settings.Password.clear();
    TTetheringManager manager(settings);
    manager.SetPassword(ProcessTetheringSettings().Password);  // as a program hands it over
    ForgetProcessPairingCode();
    EXPECT_TRUE(manager.HasPassword());
    EXPECT_TRUE(ProcessTetheringSettings().Password.empty());
    EXPECT_EQ(LoadTetheringSettings().Password, code);  // read again from where it is kept
}

TEST(PairingCode, NewCodesAreTenCharactersWithoutLookAlikes)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string code = GeneratePairingCode();
        EXPECT_EQ(code.size(), kGeneratedPairingCodeLength);
        EXPECT_EQ(code.find_first_not_of("23456789ABCDEFGHJKMNPQRSTUVWXYZ"), std::string::npos) << code;
        EXPECT_EQ(PairingCodeProblem(code), "");
        seen.insert(code);
    }
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_EQ(PairingCodeProblem("1234567"), "The pairing code must have at least 8 characters");
    EXPECT_EQ(PairingCodeProblem(""), "The pairing code must have at least 8 characters");
    EXPECT_EQ(PairingCodeProblem("12345678\nx"), "The pairing code must be one line");
}

TEST(ShippedFiles, HoldNoPairingCode)
{
    EXPECT_FALSE(fs::exists(std::string(TAVLORE_SOURCE_DIR) + "/resources/tether.conf"));
}

}  // namespace
