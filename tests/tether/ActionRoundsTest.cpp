// The actions waiting for a profile of ours: served link by link in turn,
// and a bounded backlog per link.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ActionRounds.h"

namespace tethertest {
namespace {

using tether::ActionRounds;

TEST(ActionRounds, LinksAreServedInTurnEachWithABoundedBacklog)
{
    ActionRounds rounds;
    std::string ran;
    const int a = 0, b = 0, c = 0;  // three links, by address
    auto add = [&](const int& link, char name) { return rounds.Add(&link, [&ran, name] { ran += name; }); };
    for (std::size_t i = 0; i < ActionRounds::kMostWaitingPerLink; ++i)
        ASSERT_TRUE(add(a, 'a'));
    EXPECT_FALSE(add(a, 'a')) << "a link's backlog has no bound";
    ASSERT_TRUE(add(b, 'b'));
    ASSERT_TRUE(add(b, 'B'));
    ASSERT_TRUE(add(c, 'c'));
    for (int i = 0; i < 6; ++i)
        rounds.Next()();
    // Whatever order the links sort in, each turn serves another link.
    EXPECT_EQ(ran.size(), 6u);
    EXPECT_EQ(std::count(ran.begin(), ran.begin() + 3, 'a'), 1) << ran;
    EXPECT_NE(ran.find('c'), std::string::npos) << ran;
    EXPECT_LT(ran.find('b'), ran.find('B')) << "one link's actions keep their order: " << ran;
    EXPECT_TRUE(add(a, 'a')) << "room again once served";
    // 67 queued, 6 served, 1 more: 62 wait.
    for (std::size_t i = 0; i < ActionRounds::kMostWaitingPerLink - 2; ++i)
        ASSERT_TRUE(rounds.Next());
    EXPECT_FALSE(rounds.Next());
}

}  // namespace
}  // namespace tethertest
