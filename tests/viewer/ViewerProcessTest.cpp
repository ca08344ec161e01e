// The tavlore-sample-viewer program itself: command line, commands on
// standard input, signals and exit codes. Each run stays on loopback, on a
// port block of its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TetherTestSupport.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kLimit = 15s;  // every wait ends after this at the latest

// A running sample viewer with its standard input, and its standard output
// and error merged into one pipe. With `home`, it runs as on a fresh
// installation: that home, and no pairing code in its environment.
class ViewerProcess {
public:
    explicit ViewerProcess(std::vector<std::string> arguments, const std::string& home = "")
    {
        int input[2];
        int output[2];
        if (pipe(input) != 0 || pipe(output) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addclose(&actions, output[0]);

        arguments.insert(arguments.begin(), TAVLORE_SAMPLE_VIEWER);
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const bool replaced = std::strncmp(*entry, "TETHER_", 7) == 0 ||
                                  (!home.empty() && (std::strncmp(*entry, "HOME=", 5) == 0 ||
                                                     std::strncmp(*entry, "XDG_CONFIG_HOME=", 16) == 0));
            if (!replaced)
                environment.emplace_back(*entry);
        }
        environment.emplace_back("TETHER_LOOPBACK_ONLY=1");
        environment.emplace_back("TETHER_PORT_BASE=" + std::to_string(tavlore::test::ReservePortBase()));
        if (home.empty())
            environment.emplace_back("TETHER_PASSWORD=" + tavlore::test::kTestPassword);
        else
            environment.emplace_back("HOME=" + home);
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        toViewer_ = input[1];
        fromViewer_ = output[0];
        if (failed != 0)
            throw std::runtime_error(std::string("cannot start the sample viewer: ") + std::strerror(failed));
    }

    ~ViewerProcess()
    {
        if (pid_ > 0 && !exitStatus_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        CloseInput();
        close(fromViewer_);
    }

    void Send(const std::string& line)
    {
        const std::string text = line + "\n";
        ASSERT_EQ(write(toViewer_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    void CloseInput()
    {
        if (toViewer_ >= 0)
            close(toViewer_);
        toViewer_ = -1;
    }

    void Signal(int signal) { kill(pid_, signal); }

    // Reads lines until one holds `part`; false at the end of output or after kLimit.
    bool WaitForLine(const std::string& part)
    {
        for (const auto deadline = Clock::now() + kLimit;;) {
            for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
                const std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                seen_.push_back(line);
                if (line.find(part) != std::string::npos)
                    return true;
            }
            if (!ReadSome(deadline))
                return false;
        }
    }

    // Reads everything up to the end of output, then the exit status.
    std::optional<int> WaitForExit()
    {
        const auto deadline = Clock::now() + kLimit;
        while (ReadSome(deadline)) {
        }
        for (std::size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1))
            seen_.push_back(pending_.substr(0, end));
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return exitStatus_;
            }
            poll(nullptr, 0, 10);
        }
        return std::nullopt;
    }

    bool Running() { return waitpid(pid_, nullptr, WNOHANG) == 0; }
    bool Saw(const std::string& line) const { return std::count(seen_.begin(), seen_.end(), line) > 0; }
    std::string Output() const
    {
        std::string all;
        for (const auto& line : seen_)
            all += line + "\n";
        return all + pending_;
    }

private:
    // Appends what the viewer wrote; false at the end of output or the deadline.
    bool ReadSome(Clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready{fromViewer_, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[4096];
        const ssize_t count = read(fromViewer_, buffer, sizeof buffer);
        if (count <= 0)
            return false;
        pending_.append(buffer, static_cast<std::size_t>(count));
        return true;
    }

    pid_t pid_ = -1;
    int toViewer_ = -1;
    int fromViewer_ = -1;
    std::string pending_;
    std::vector<std::string> seen_;
    std::optional<int> exitStatus_;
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
    viewer.Send("status");
    EXPECT_TRUE(viewer.WaitForLine("CurrentPrevNextImageListOkToSent: a \"b c\"")) << viewer.Output();
    EXPECT_TRUE(viewer.WaitForLine("SendMySettings (withdrawn): True:True:False:False:False:False"));

    viewer.CloseInput();
    // The end of input is no reason to stop; a status round trip is no longer
    // possible, so look again after the reader has surely seen the end.
    poll(nullptr, 0, 300);
    EXPECT_TRUE(viewer.Running());

    viewer.Signal(SIGTERM);
    EXPECT_EQ(viewer.WaitForExit(), 0) << viewer.Output();
    EXPECT_TRUE(viewer.Saw("shutdown")) << viewer.Output();
}

TEST(ViewerProcess, FirstStartMakesAPairingCodeStoresItForTheUserAloneAndPrintsItOnce)
{
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("tavlore-viewer-home-" + std::to_string(getpid()));
    std::filesystem::remove_all(home);
    auto codeIn = [](const std::string& output) {
        const auto at = output.find("pairing-code ");
        return at == std::string::npos ? std::string() : output.substr(at + 13, output.find('\n', at) - at - 13);
    };
    std::string code;
    {
        ViewerProcess first({}, home.string());
        ASSERT_TRUE(first.WaitForLine("listening ")) << first.Output();
        code = codeIn(first.Output());
        EXPECT_EQ(code.size(), 10u) << first.Output();
        first.Signal(SIGTERM);
        EXPECT_EQ(first.WaitForExit(), 0);
    }
    struct stat info {};
    ASSERT_EQ(stat((home / ".config/tavlore/tether.conf").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    {
        ViewerProcess again({}, home.string());
        ASSERT_TRUE(again.WaitForLine("listening ")) << again.Output();
        EXPECT_EQ(codeIn(again.Output()), "");  // told once only
    }
    ViewerProcess show({"--show-pairing-code"}, home.string());
    EXPECT_EQ(show.WaitForExit(), 0);
    EXPECT_EQ(codeIn(show.Output()), code);
    std::filesystem::remove_all(home);
}

TEST(ViewerProcess, ShutdownAnnouncesAndVanishDoesNot)
{
    const std::pair<const char*, bool> cases[] = {{"shutdown", true}, {"vanish", false}};
    for (const auto& [command, announces] : cases) {
        ViewerProcess viewer({});
        ASSERT_TRUE(viewer.WaitForLine("listening ")) << viewer.Output();
        viewer.Send(command);
        EXPECT_EQ(viewer.WaitForExit(), 0) << command << "\n" << viewer.Output();
        EXPECT_EQ(viewer.Saw("shutdown"), announces) << command << "\n" << viewer.Output();
    }
}

TEST(ViewerProcess, SigintAlsoAnnouncesTheShutdown)
{
    ViewerProcess viewer({});
    ASSERT_TRUE(viewer.WaitForLine("listening ")) << viewer.Output();
    viewer.Signal(SIGINT);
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
    const Case cases[] = {
        {{"--help"}, 0, "subscribed <resource>"},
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
        EXPECT_EQ(viewer.WaitForExit(), exitCode) << arguments[0];
        EXPECT_NE(viewer.Output().find(output), std::string::npos) << viewer.Output();
    }
}

}  // namespace
