#include "ChangeTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace viewer {
namespace {

using namespace std::chrono_literals;

TEST(ChangeTimer, TicksRepeatedly)
{
    std::mutex mutex;
    std::condition_variable ticked;
    int ticks = 0;
    ChangeTimer timer(5ms, [&] {
        std::lock_guard lock(mutex);
        ++ticks;
        ticked.notify_all();
    });
    std::unique_lock lock(mutex);
    EXPECT_TRUE(ticked.wait_for(lock, 10s, [&] { return ticks >= 3; }));
}

// Destroying a timer with a long interval must not wait the interval out
// (the test would run into CTest's limit), and no tick may come afterwards.
TEST(ChangeTimer, StopsPromptlyWithoutTicking)
{
    std::atomic<int> ticks = 0;
    {
        ChangeTimer timer(1h, [&] { ++ticks; });
        timer.Restart();
    }
    EXPECT_EQ(ticks, 0);
}

// The threads of this process, by their ids in /proc (empty where there is none).
std::set<std::string> Threads()
{
    std::set<std::string> ids;
    std::error_code error;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
         task.increment(error))
        ids.insert(task->path().filename().string());
    return ids;
}

// How often a thread of this process went to sleep and was woken.
long Wakeups(const std::string& thread)
{
    std::ifstream status("/proc/self/task/" + thread + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(24));
    return -1;
}

// Every step of the show restarts the period; that must not wake the timer's
// thread each time (a context switch on the action's path), and the tick
// still comes a whole interval after the last restart.
TEST(ChangeTimer, RestartPutsTheTickOffWithoutWakingTheTimersThread)
{
    const std::set<std::string> before = Threads();
    std::atomic<int> ticks = 0;
    std::atomic<std::chrono::steady_clock::time_point> tickedAt;
    ChangeTimer timer(300ms, [&] {
        tickedAt = std::chrono::steady_clock::now();
        ++ticks;
    });
    std::string timerThread;
    for (const auto& id : Threads())
        if (!before.count(id))
            timerThread = id;
    if (timerThread.empty())
        GTEST_SKIP() << "this system lists no threads in /proc";
    std::this_thread::sleep_for(20ms);  // the thread waits for its first tick
    const long wakeupsBefore = Wakeups(timerThread);
    std::chrono::steady_clock::time_point lastRestart;
    for (int i = 0; i < 100; ++i) {
        timer.Restart();
        lastRestart = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_LE(Wakeups(timerThread) - wakeupsBefore, 1);
    EXPECT_EQ(ticks, 0);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (ticks == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(ticks, 1);
    EXPECT_GE(tickedAt.load() - lastRestart, 300ms);
}

}  // namespace
}  // namespace viewer
