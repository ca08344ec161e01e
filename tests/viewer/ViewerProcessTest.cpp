// The tavlore-sample-viewer program itself: command line, commands on
// standard input, signals and exit codes. Each run stays on loopback, on a
// port block of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TestSystem.h"
#include "TetherTestSupport.h"
#include "tether/TetheringSettings.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tavlore::test::ChildOptions;
using tavlore::test::ChildProcess;

constexpr auto kLimit = 15s;  // every wait ends after this at the latest

// The environment of a run: loopback only, a port block of its own, and
// either the test's code or, with `home`, a fresh installation's: that home
// (and application-data folder on Windows) and no pairing code.
ChildOptions ViewerEnvironment(const std::string& home)
{
    ChildOptions options;
    options.mergeErrors = true;
    // A nullopt entry removes the variable, so settings from the shell that starts the tests
    // cannot change a run. Each call reserves another port base, which keeps viewers from separate
    // calls apart.
    options.environment = {
        {"TETHER_LOOPBACK_ONLY", "1"},       {"TETHER_PORT_BASE", std::to_string(tavlore::test::ReservePortBase())},
        {"TETHER_CONFIG", std::nullopt},     {"TETHER_DEBUG", std::nullopt},
        {"TETHER_TIME_SCALE", std::nullopt},
    };
    // With a password given, the viewer needs no code of its own and the home folder is left as it
    // is. The other branch takes the password away, so that the viewer has to make or load a code.
    if (home.empty()) {
        options.environment.emplace_back("TETHER_PASSWORD", tavlore::test::kTestPassword);
    } else {
        options.environment.emplace_back("TETHER_PASSWORD", std::nullopt);
        options.environment.emplace_back("HOME", home);
        // XDG_CONFIG_HOME would take precedence over HOME; without it the settings go to .config
        // below the given home, where the first-start test looks for them.
        options.environment.emplace_back("XDG_CONFIG_HOME", std::nullopt);
        options.environment.emplace_back("APPDATA", home);
    }
    return options;
}

// Sets the variable `name` of a run's environment (nullopt: removes it).
void SetVariable(ChildOptions& options, const std::string& name, std::optional<std::string> value)
{
    auto& environment = options.environment;
    // Removing the old entry first keeps one entry for each name, so a test can replace a value
    // that ViewerEnvironment has already set, such as HOME.
    std::erase_if(environment, [&](const auto& variable) { return variable.first == name; });
    environment.emplace_back(name, std::move(value));
}

// The code of the line "pairing-code <code>" in `output`; empty without one.
std::string CodeIn(const std::string& output)
{
    // "pairing-code " has 13 characters. For "pairing-code 12345\n" the match is at 0 and the line
    // break at 18, so 18 - 0 - 13 = 5 characters are taken. Without a line break the count is huge
    // and substr stops at the end of the text.
    const auto at = output.find("pairing-code ");
    return at == std::string::npos ? std::string() : output.substr(at + 13, output.find('\n', at) - at - 13);
}

// A running sample viewer with its standard input, and its standard output
// and error merged into one pipe.
class ViewerProcess {
public:
    explicit ViewerProcess(const std::vector<std::string>& arguments, const std::string& home = "")
        : ViewerProcess(arguments, ViewerEnvironment(home))
    {
    }
    // Takes finished options, so that a test can change variables before the start or give two
    // runs the same environment.
    ViewerProcess(const std::vector<std::string>& arguments, ChildOptions options)
        : process_(TAVLORE_SAMPLE_VIEWER, arguments, std::move(options))
    {
    }

    // A failed write ends only this method, not the test that called it; the test's next wait then
    // shows the consequence.
    void Send(const std::string& line) { ASSERT_TRUE(process_.Write(line + "\n")) << "the viewer took no input"; }
    void CloseInput() { process_.CloseInput(); }
    bool RequestStop() { return process_.RequestStop(); }
    bool Interrupt() { return process_.Interrupt(); }

    // Reads lines until one holds `part`; false at the end of output or after kLimit.
    bool WaitForLine(const std::string& part)
    {
        // The deadline is set once, before the loop, so a viewer that keeps printing other lines
        // cannot prolong the wait. Lines read here are used up: a later call looks only at what
        // follows, so waits must come in the order of the output.
        for (const auto deadline = Clock::now() + kLimit;;) {
            const auto line = process_.ReadLine(Left(deadline));
            if (!line)
                return false;
            seen_.push_back(*line);
            if (line->find(part) != std::string::npos)
                return true;
        }
    }

    // Reads everything up to the end of output, then the exit status.
    std::optional<int> WaitForExit()
    {
        // One deadline covers both steps. The output is drained before the wait for the exit,
        // since a child blocked on a full pipe would never end.
        const auto deadline = Clock::now() + kLimit;
        while (const auto line = process_.ReadLine(Left(deadline)))
            seen_.push_back(*line);
        return process_.WaitForExit(Left(deadline));
    }

    bool Running() { return process_.Running(); }
    // Compares whole lines, unlike WaitForLine: a longer line that merely contains "shutdown" does
    // not count.
    bool Saw(const std::string& line) const { return std::count(seen_.begin(), seen_.end(), line) > 0; }
    std::string Output() const
    {
        std::string all;
        for (const auto& line : seen_)
            all += line + "\n";
        return all;
    }

private:
    static std::chrono::milliseconds Left(Clock::time_point deadline)
    {
        // Once the deadline has passed the difference is negative; it is raised to 0 so that the
        // read or wait gets no negative time.
        return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    }

    ChildProcess process_;
    // The lines read so far, in order. Output and Saw know nothing beyond them, so a check that a
    // line never came is meaningful only after WaitForExit has read to the end.
    std::vector<std::string> seen_;
};

TEST(ViewerProcess, AnswersCommandsAndKeepsRunningAfterEndOfInputUntilSigterm)
{
    ViewerProcess viewer({"--interval-ms", "50"});
    ASSERT_TRUE(viewer.WaitForLine("listening ")) << viewer.Output();

    viewer.Send("bogus");
    EXPECT_TRUE(viewer.WaitForLine("tavlore-sample-viewer: unknown command 'bogus'")) << viewer.Output();
    viewer.Send("set-image-list a \"b c\"");
    EXPECT_TRUE(viewer.WaitForLine("ok set-image-list")) << viewer.Output();
    viewer.Send("publish settings off");
    EXPECT_TRUE(viewer.WaitForLine("ok publish")) << viewer.Output();
    // Withdrawing the settings does not erase them: status still prints their value, marked as
    // withdrawn. The two waits below also fix the order, the image list before the settings.
    viewer.Send("status");
    EXPECT_TRUE(viewer.WaitForLine("CurrentPrevNextImageListOkToSent: a \"b c\"")) << viewer.Output();
    EXPECT_TRUE(viewer.WaitForLine("SendMySettings (withdrawn): True:True:False:False:False:False"));

    viewer.CloseInput();
    // The end of input is no reason to stop; a status round trip is no longer
    // possible, so look again after the reader has surely seen the end.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(viewer.Running());

    // False means that no stop request could be sent, so only the checks of the stop are skipped;
    // those above have already counted.
    if (!viewer.RequestStop())
        GTEST_SKIP() << "no console to carry Ctrl+Break to the viewer (Wine gives its test programs none)";
    EXPECT_EQ(viewer.WaitForExit(), 0) << viewer.Output();
    EXPECT_TRUE(viewer.Saw("shutdown")) << viewer.Output();
}

TEST(ViewerProcess, FirstStartMakesACodeAndIdentifierStoresThemForTheUserAloneAndPrintsTheCodeOnce)
{
    // The process number keeps test programs that run at the same time out of each other's folder.
    const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                       ("tavlore-viewer-home-" + std::to_string(tavlore::test::CurrentProcessId()));
    // A folder left by an earlier run with the same process number could hold a stored code, and
    // the first start below would then print none.
    std::filesystem::remove_all(home);
    auto identifierIn = [](const std::string& output) {
        // "listening " has 10 characters; what follows on that line is the identifier, which must
        // be the same after a restart.
        const auto at = output.find("listening ");
        return at == std::string::npos ? std::string() : output.substr(at + 10, output.find('\n', at) - at - 10);
    };
    std::string code;
    std::string identifier;
    {
        // The inner block ends the first viewer before another one starts on the same home.
        ViewerProcess first({}, home.string());
        ASSERT_TRUE(first.WaitForLine("listening ")) << first.Output();
        // Only lines up to "listening" have been read by now, so the viewer must print its code
        // before that line.
        code = CodeIn(first.Output());
        identifier = identifierIn(first.Output());
        EXPECT_EQ(code.size(), 10u) << first.Output();
        first.Send("shutdown");
        EXPECT_EQ(first.WaitForExit(), 0);
    }
    // %APPDATA%\Tavlore on Windows.
    const std::filesystem::path folder = tavlore::test::kWindows ? home / "Tavlore" : home / ".config/tavlore";
    ASSERT_TRUE(std::filesystem::exists(folder / "tether.conf")) << folder;
    {
        ViewerProcess again({}, home.string());
        ASSERT_TRUE(again.WaitForLine("listening ")) << again.Output();
        EXPECT_EQ(CodeIn(again.Output()), "");                // told once only
        EXPECT_EQ(identifierIn(again.Output()), identifier);  // the same viewer to its remotes
    }
    // With this option the program prints the code and exits by itself. The exit is awaited first
    // because that is what collects the output.
    ViewerProcess show({"--show-pairing-code"}, home.string());
    EXPECT_EQ(show.WaitForExit(), 0);
    EXPECT_EQ(CodeIn(show.Output()), tether::FormatPairingCode(code));  // as shown, with its dash
    EXPECT_EQ(tavlore::test::AccessOf(folder / "tether.conf"), tavlore::test::kPrivateFileAccess);
    EXPECT_EQ(tavlore::test::AccessOf(folder), tavlore::test::kPrivateFolderAccess);
    std::filesystem::remove_all(home);
}

TEST(ViewerProcess, WithoutAPlaceToStoreItsCodeTheViewerRunsWithACodeOfThisRunAndSaysWhy)
{
    const std::filesystem::path work = std::filesystem::temp_directory_path() /
                                       ("tavlore-viewer-nowhere-" + std::to_string(tavlore::test::CurrentProcessId()));
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    // A plain file where a parent folder is needed makes creating the folder fail for every user,
    // even one whom file permissions do not stop. The temporary stream closes at the end of the
    // statement, so the file is there before a viewer starts.
    std::ofstream(work / "not-a-folder") << "a file where the folder should be\n";
    // Environment is laid over that of ViewerEnvironment, and Why is the reason, or its beginning,
    // that must follow the fixed text in both messages below.
    struct Case {
        const char* What;
        std::vector<std::pair<std::string, std::optional<std::string>>> Environment;
        std::string Why;
    };
    std::vector<Case> cases = {
        {"a folder that cannot be made",
         {{"TETHER_CONFIG", (work / "not-a-folder" / "tether.conf").string()}},
         "Cannot make the folder "},
    };
    if (!tavlore::test::kWindows)  // Windows always has an application-data folder
        cases.push_back({"no home",
                         {{"HOME", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}},
                         "No place for the Tavlore settings file: set HOME, XDG_CONFIG_HOME or TETHER_CONFIG"});
    for (const Case& run : cases) {
        SCOPED_TRACE(run.What);
        // A home is passed so that no password is set; with one, the viewer would not need a code.
        // The case's variables then replace those that would have led to a usable place.
        ChildOptions options = ViewerEnvironment((work / "home").string());
        for (const auto& [name, value] : run.Environment)
            SetVariable(options, name, value);
        // The options are copied, as the second run below needs them too. Both runs share one port
        // block, which works because this viewer has exited before the other starts.
        ViewerProcess viewer({}, options);
        ASSERT_TRUE(viewer.WaitForLine("listening ")) << viewer.Output();
        EXPECT_EQ(CodeIn(viewer.Output()).size(), 10u) << viewer.Output();
        EXPECT_NE(viewer.Output().find("for this run only, as it could not be stored: " + run.Why), std::string::npos)
            << viewer.Output();
        viewer.Send("shutdown");
        EXPECT_EQ(viewer.WaitForExit(), 0) << viewer.Output();

        // A code that the next start does not keep is not one to print.
        ViewerProcess show({"--show-pairing-code"}, options);
        EXPECT_EQ(show.WaitForExit(), 1);
        EXPECT_NE(
            show.Output().find("the pairing code cannot be stored, so each start makes one of its own: " + run.Why),
            std::string::npos)
            << show.Output();
        EXPECT_EQ(CodeIn(show.Output()), "");
    }
    std::filesystem::remove_all(work);
}

TEST(ViewerProcess, ShutdownAnnouncesAndVanishDoesNot)
{
    const std::pair<const char*, bool> cases[] = {{"shutdown", true}, {"vanish", false}};
    for (const auto& [command, announces] : cases) {
        ViewerProcess viewer({});
        ASSERT_TRUE(viewer.WaitForLine("listening ")) << viewer.Output();
        viewer.Send(command);
        EXPECT_EQ(viewer.WaitForExit(), 0) << command << "\n" << viewer.Output();
        // Both commands exit with 0, so the line "shutdown" is all that tells them apart.
        // WaitForExit has read all output by then, which makes its absence after vanish certain.
        EXPECT_EQ(viewer.Saw("shutdown"), announces) << command << "\n" << viewer.Output();
    }
}

TEST(ViewerProcess, SigintAlsoAnnouncesTheShutdown)
{
    ViewerProcess viewer({});
    ASSERT_TRUE(viewer.WaitForLine("listening ")) << viewer.Output();
    if (!viewer.Interrupt())
        GTEST_SKIP() << "Windows cannot send Ctrl+C to one program alone; Ctrl+Break is the stop request there";
    EXPECT_EQ(viewer.WaitForExit(), 0) << viewer.Output();
    EXPECT_TRUE(viewer.Saw("shutdown")) << viewer.Output();
}

TEST(ViewerProcess, CommandLine)
{
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string output;
    };
    // Exit code 0 is for requests that just print, 2 for a faulty command line, and 1 for
    // well-formed arguments whose image folder cannot be used. The two bad names lie just outside
    // the allowed length, at 0 and 65 bytes.
    const Case cases[] = {
        {{"--help"}, 0, "subscribed <resource>"},
        {{"--version"}, 0, "tavlore-sample-viewer " TAVLORE_VERSION "\n"},
        {{"--interval-ms", "0"}, 2, "--interval-ms needs a whole number"},
        {{"--interval-ms", "12x"}, 2, "--interval-ms needs a whole number"},
        {{"--images"}, 2, "--images needs a value"},
        {{"--colour"}, 2, "unknown option '--colour'"},
        {{"pictures"}, 2, "takes no arguments, got 'pictures'"},
        {{"--name", ""}, 2, "--name needs a name of 1 to 64 bytes"},
        {{"--name", std::string(65, 'n')}, 2, "--name needs a name of 1 to 64 bytes"},
        {{"--help"}, 0, "shows the code nowhere else: --show-pairing-code prints it again"},
        {{"--images", "/nonexistent/tavlore-images"},
         1,
         "the image folder '/nonexistent/tavlore-images' does not exist"},
        {{"--images", TAVLORE_SAMPLE_VIEWER}, 1, "'" TAVLORE_SAMPLE_VIEWER "' is not a folder"},
    };
    for (const auto& [arguments, exitCode, output] : cases) {
        ViewerProcess viewer(arguments);
        // The first argument labels a failure, so each case needs at least one. None of these runs
        // is sent a command: the program has to end by itself.
        EXPECT_EQ(viewer.WaitForExit(), exitCode) << arguments[0];
        EXPECT_NE(viewer.Output().find(output), std::string::npos) << viewer.Output();
    }
}

}  // namespace
