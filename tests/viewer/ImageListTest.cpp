/*
 * Checks the loading of image names from a folder on disk, and the built-in demo names. The
 * fixture gives a test an empty folder of its own; the test fills it with small files, folders or
 * links, and LoadImageFolder's result is compared with an exact list or an expected fault. The
 * folder exists only between SetUp and TearDown. The demo names need no folder and are searched
 * for the characters that matter when a list is written.
 */
#include "ImageList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "TestSystem.h"

namespace viewer {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class ImageFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep test processes that run side by side out of each
        // other's folders.
        folder_ = fs::temp_directory_path() / ("tavlore-images-" + std::to_string(tavlore::test::CurrentProcessId()) +
                                               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed may have left a folder of this name, and its files would turn up
        // in the listing.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    void Touch(const std::string& name) { std::ofstream(folder_ / name) << "x"; }

    fs::path folder_;
};

TEST_F(ImageFolder, ListsTheRegularFilesSortedByName)
{
    // Windows file names cannot hold ':' or '"'.
    const std::string quoted = tavlore::test::kWindows ? "A photo, 'best' (1).png" : "A photo: \"best\".png";
    // Created out of order on purpose. The quoted name comes first because its blank sorts before
    // the '.' of a.jpg, and B9 precedes b10 because 9 is less than 10.
    Touch("b10.jpg");
    Touch(quoted);
    Touch("a.jpg");
    Touch("B9.jpg");
    fs::create_directory(folder_ / "c-folder");

    // In the order of NameBefore: case ignored, numbers by value.
    EXPECT_EQ(LoadImageFolder(folder_.string()), (std::vector<std::string>{quoted, "a.jpg", "B9.jpg", "b10.jpg"}));
}

TEST_F(ImageFolder, ListsLinksToFilesButNotLinksToFolders)
{
    Touch("a.jpg");
    fs::create_directory(folder_ / "c-folder");
    if (!tavlore::test::TryCreateSymlink(folder_ / "a.jpg", folder_ / "d-link.jpg") ||
        !tavlore::test::TryCreateSymlink(folder_ / "c-folder", folder_ / "e-folder-link"))
        GTEST_SKIP() << "this user cannot make symbolic links here (Windows without the privilege, Wine)";

    EXPECT_EQ(LoadImageFolder(folder_.string()), (std::vector<std::string>{"a.jpg", "d-link.jpg"}));
}

TEST_F(ImageFolder, AFolderWithoutFilesOrNoFolderAtAllIsAnError)
{
    fs::create_directory(folder_ / "only-a-folder");
    std::ofstream(folder_ / "only-a-folder" / "a.png") << "x";
    const std::pair<std::string, std::string> cases[] = {
        {folder_.string(), "holds no files"},
        {(folder_ / "missing").string(), "does not exist"},
        {(folder_ / "only-a-folder" / "a.png").string(), "is not a folder"},
    };
    for (const auto& [path, fault] : cases) {
        try {
            LoadImageFolder(path);
            ADD_FAILURE() << "accepted " << path;
        } catch (const std::runtime_error& error) {
            // The message must name both the fault and the path.
            EXPECT_NE(std::string(error.what()).find(fault), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        }
    }
}

TEST(DemoImageNames, ExerciseEveryQuotingRule)
{
    const auto names = DemoImageNames();
    auto any = [&](auto predicate) { return std::any_of(names.begin(), names.end(), predicate); };
    EXPECT_TRUE(any([](const std::string& n) { return n.find(' ') != std::string::npos; }));
    EXPECT_TRUE(any([](const std::string& n) { return n.find(':') != std::string::npos; }));
    EXPECT_TRUE(any([](const std::string& n) { return !n.empty() && n.front() == '"'; }));
    // The search starts at index 1, so a leading quote alone does not count.
    EXPECT_TRUE(any([](const std::string& n) { return n.find('"', 1) != std::string::npos; }));
    EXPECT_TRUE(any([](const std::string& n) { return n.find_first_of(" :\"") == std::string::npos; }));
}

}  // namespace
}  // namespace viewer
