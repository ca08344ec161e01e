#include "ChangeTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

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

}  // namespace
}  // namespace viewer
