// The server's budgets of failed proofs, on a clock of the test's own: per
// address, the pool in all shared fairly, the cap in all, addresses that
// proved the code, and the delay that slows a failing address down.

#include <gtest/gtest.h>

#include "FailedProofs.h"
#include "ManagerSupport.h"

namespace tethertest {
namespace {

using namespace std::chrono_literals;
using tether::FailedProofs;
using tether::wire::RefusalReason;

asio::ip::address At(int n)
{
    return asio::ip::make_address_v4(0x0A000000u + static_cast<unsigned>(n));  // 10.0.x.y
}

// `count` wrong proofs from each address of [first, first + addresses), as
// long as each is checked.
void Fail(FailedProofs& proofs, int first, int addresses, int count, FailedProofs::Clock::time_point now)
{
    for (int a = first; a < first + addresses; ++a)
        for (int i = 0; i < count; ++i)
            if (!proofs.LockedOut(At(a), false, now))
                proofs.Count(At(a), true, false, now);
}

TEST(FailedProofs, OneAddressHasFiveAMinute)
{
    FailedProofs proofs;
    const auto start = FailedProofs::Clock::now();
    Fail(proofs, 1, 1, 5, start);
    const auto lockOut = proofs.LockedOut(At(1), false, start + 1s);
    ASSERT_TRUE(lockOut);
    EXPECT_EQ(lockOut->Reason, RefusalReason::WrongCodesFromAddress);
    EXPECT_EQ(lockOut->Left, 59s);
    EXPECT_FALSE(proofs.LockedOut(At(2), false, start + 1s)) << "one address used up another's budget";
    EXPECT_TRUE(proofs.LockedOut(At(1), true, start + 1s)) << "having proved the code lifts no address's own budget";
    EXPECT_FALSE(proofs.LockedOut(At(1), false, start + 61s)) << "the budget came not back after a minute";
}

TEST(FailedProofs, ThePoolInAllIsSharedFairlyUpToItsCap)
{
    FailedProofs proofs;
    const auto now = FailedProofs::Clock::now();
    // 150 addresses use up the pool of 300 with two wrong proofs each.
    Fail(proofs, 1, 150, 2, now);
    // Each of them has had its share (300 / 150); a newcomer has not.
    const auto attacker = proofs.LockedOut(At(1), false, now);
    ASSERT_TRUE(attacker);
    EXPECT_EQ(attacker->Reason, RefusalReason::WrongCodesInAll);
    EXPECT_FALSE(proofs.LockedOut(At(1000), false, now)) << "past the pool, a newcomer was not checked";
    // Newcomers go on until 600 in all: then nobody but a proven address.
    Fail(proofs, 200, 300, 1, now);
    const auto capped = proofs.LockedOut(At(1000), false, now);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->Reason, RefusalReason::WrongCodesInAll);
    EXPECT_FALSE(proofs.LockedOut(At(1001), true, now)) << "the cap in all locked a remote that proved the code out";
}

TEST(FailedProofs, AProvenAddressFailsOnItsOwnBudgetAlone)
{
    FailedProofs proofs;
    const auto now = FailedProofs::Clock::now();
    for (int a = 1; a <= 120; ++a)
        for (int i = 0; i < 5; ++i)
            proofs.Count(At(a), true, true, now);
    EXPECT_FALSE(proofs.LockedOut(At(500), false, now)) << "failures of proven addresses counted in all";
}

TEST(FailedProofs, AFailingAddressIsSlowedDownForAMinute)
{
    FailedProofs proofs;
    const auto now = FailedProofs::Clock::now();
    const std::chrono::milliseconds expected[] = {100ms, 200ms, 400ms, 800ms, 1500ms, 1500ms};
    EXPECT_EQ(proofs.ShareDelay(At(1), now), 0ms);
    for (const auto delay : expected) {
        proofs.Count(At(1), false, false, now);  // took the share and left
        EXPECT_EQ(proofs.ShareDelay(At(1), now), delay);
    }
    EXPECT_EQ(proofs.ShareDelay(At(1), now + 61s), 0ms);
    EXPECT_FALSE(proofs.LockedOut(At(1), false, now)) << "leaving without a proof counted as a checked guess";
}

TEST(AcceptPause, GrowsWhileFailuresGoOnThoughAcceptsSucceedBetweenThem)
{
    // A steady flood: every accept that fails comes a few milliseconds after
    // the last, with successful ones between them.
    std::chrono::milliseconds pause{0};
    std::vector<long long> pauses;
    for (int failure = 0; failure < 9; ++failure) {
        pause = tether::NextAcceptPause(pause, pause + 5ms);
        pauses.push_back(pause.count());
    }
    EXPECT_EQ(pauses, (std::vector<long long>{10, 20, 40, 80, 160, 320, 640, 1000, 1000}));
    // Quiet for a while: the next failure starts a new run.
    EXPECT_EQ(tether::NextAcceptPause(pause, 2500ms), 10ms);
}

}  // namespace
}  // namespace tethertest
