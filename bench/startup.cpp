// Start-up of Tavlore beside a bare Qt program with one window of the same
// size (startup_baseline), in alternating runs: the time from exec to the
// main window's first paint, and the resident memory once start-up settled
// (kSettle after that paint: the window drawn whole, the hidden About window
// made).
//
//   startup [--busy] [runs] [tavlore] [baseline]
//
// --busy keeps every core busy meanwhile (busy_loop).
// Both run on the offscreen platform, loopback only, on a port block of
// their own. Last line: startup_ratio_p50=<x> rss_ratio=<y>.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "BenchArguments.h"
#include "OffscreenScreen.h"
#include "TetherTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr useconds_t kSettle = 300000;

struct Start {
    double Milliseconds = 0;
    long RssKb = 0;
};

long RssKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// Runs `program` until it reports its first paint on standard error; ends it.
std::optional<Start> Measure(const std::string& program)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const auto begin = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(pipeFds[1]);
    std::optional<Start> result;
    std::string seen;
    const auto deadline = begin + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.find("FirstPaint") != std::string::npos) {
            result = Start{std::chrono::duration<double, std::milli>(Clock::now() - begin).count(), 0};
            ::usleep(kSettle);
            result->RssKb = RssKb(pid);
            break;
        }
    }
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 50 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        ::usleep(100000);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(pipeFds[0]);
    if (!result)
        std::fprintf(stderr, "startup: %s did not report its first paint:\n%s\n", program.c_str(), seen.c_str());
    return result;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string Beside(const char* self, const char* name)
{
    std::string path(self);
    const auto slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* self = argv[0];
    const bool busyCores = argc > 1 && std::string(argv[1]) == "--busy";
    if (busyCores) {
        --argc;
        ++argv;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::string tavlore = argc > 2 ? argv[2] : Beside(self, "tavlore");
    const std::string baseline = argc > 3 ? argv[3] : Beside(self, "startup_baseline");
    unsetenv("QT_QPA_PLATFORM");
    tavlore::test::UseOffscreenScreen();  // large enough for the main window
    setenv("QT_LOGGING_RULES", "tavlore.lifecycle.debug=true", 1);
    setenv("TETHER_LOOPBACK_ONLY", "1", 1);
    setenv("TETHER_PORT_BASE", std::to_string(tavlore::test::ReservePortBase()).c_str(), 1);
    setenv("TETHER_PASSWORD", tavlore::test::kTestPassword.c_str(), 1);

    const bench::BusyCores busy(busyCores);

    // One run of each first, not counted: the files are in the page cache.
    if (!Measure(tavlore) || !Measure(baseline))
        return 1;
    std::vector<double> ours, base, ourRss, baseRss;
    for (int i = 0; i < runs; ++i) {
        const auto a = Measure(tavlore);
        const auto b = Measure(baseline);
        if (!a || !b)
            return 1;
        ours.push_back(a->Milliseconds);
        base.push_back(b->Milliseconds);
        ourRss.push_back(static_cast<double>(a->RssKb));
        baseRss.push_back(static_cast<double>(b->RssKb));
    }
    std::printf("runs: %d each, alternating, offscreen platform\n", runs);
    std::printf("tavlore:  first paint p50 %.1f ms, RSS p50 %.0f kB\n", Median(ours), Median(ourRss));
    std::printf("baseline: first paint p50 %.1f ms, RSS p50 %.0f kB\n", Median(base), Median(baseRss));
    std::printf("startup_ratio_p50=%.2f rss_ratio=%.2f\n", Median(ours) / Median(base),
                Median(ourRss) / Median(baseRss));
    return 0;
}
