// The viewer link against sample viewers in the same process: the window's
// Connect button finds, pairs, connects and subscribes; the label follows the
// remote-profile list through the timer and the shutdown announcement.

#include <gtest/gtest.h>

#include <atomic>

#include "RemoteTestSupport.h"

namespace tavlore::test {
namespace {

using ViewerLinkTest = RemoteFixture;

// Long enough for a shortened search and profile discovery to have ended.
constexpr int kSettleMs = 800;

// The manager is enabled before any click, while the timer waits for the first one. The other
// tests build on this: stopping the timer before the first click would have no effect, because the
// click starts it.
TEST_F(ViewerLinkTest, TimerRunsOnlyFromTheFirstConnect)
{
    EXPECT_FALSE(form->CheckConnectionTimer->isActive());
    EXPECT_TRUE(form->Controller->TetheringManager1->Enabled());
    EXPECT_EQ(Label(), "Disconnected");

    form->ConnectButton->click();
    EXPECT_TRUE(form->CheckConnectionTimer->isActive());
    // In milliseconds. A wait of 2500 ms for the timer to turn the label therefore spans two
    // ticks.
    EXPECT_EQ(form->CheckConnectionTimer->interval(), 1000);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ViewerLinkTest, WithoutAViewerNothingIsPairedAndTheUserIsTold)
{
    form->ConnectButton->click();
    // Nothing signals that a pairing did not happen, so a fixed 800 + 1000 = 1800 ms has to cover
    // the whole search.
    QTest::qWait(kSettleMs + 1000);
    EXPECT_EQ(form->Controller->TetheringManager1->PairedManagers().Count(), 0);
    EXPECT_EQ(Label(), "Disconnected");
    // Comparing the whole vector also proves that the message came exactly once and that no other
    // error came with it.
    EXPECT_EQ(errors, std::vector<QString>{"No viewer was found on the network. Check that the viewer runs and "
                                           "that both are on the same network."});
}

TEST_F(ViewerLinkTest, ConnectFindsPairsConnectsAndSubscribes)
{
    viewer::SampleViewer& viewer = StartViewer();
    // Read before the link is made, since linking replaces this text with the viewer's name.
    EXPECT_EQ(form->ConnectionStatusLabel->toolTip(), "No viewer is linked");
    ASSERT_TRUE(ConnectTo(viewer));
    EXPECT_EQ(viewer.Pairings(), 1);
    EXPECT_EQ(viewer.Connections(), 1);
    EXPECT_EQ(form->Controller->TetheringManager1->PairedManagers().Count(), 1);
    EXPECT_EQ(RemoteProfileCount(), 1);
    EXPECT_EQ(form->ConnectionStatusLabel->toolTip().toStdString(),
              "Linked to the viewer \"" + viewer.Manager().Name() + "\"");
    EXPECT_TRUE(errors.empty());
}

// The search shows that it runs on the Connect button, and the label keeps
// its two texts; the button's accessible name stays "Connect".
TEST_F(ViewerLinkTest, TheConnectButtonShowsTheSearchWhileItRuns)
{
    viewer::SampleViewer& viewer = StartViewer();
    form->ConnectButton->click();
    // Checked straight after the click with no wait between, so the click itself must set the
    // property and the tool tip before it returns.
    EXPECT_TRUE(form->ConnectButton->property("searching").toBool());
    EXPECT_EQ(form->ConnectButton->toolTip(), "Searching for the viewer…");
    EXPECT_EQ(form->ConnectButton->accessibleName(), "Connect");
    EXPECT_EQ(Label(), "Disconnected");
    ASSERT_TRUE(WaitUntil([&] { return !form->ConnectButton->property("searching").toBool(); }));
    EXPECT_EQ(form->ConnectButton->toolTip(), "Connect");
    // The end of the search is not the end of linking: the subscription and the label may follow
    // later, so they get a wait of their own.
    EXPECT_TRUE(WaitUntil([&] { return viewer.Subscriptions() == 1 && Label() == "Connected"; }));
}

TEST_F(ViewerLinkTest, AnnouncedShutdownTurnsTheLabelAtOnce)
{
    viewer::SampleViewer& viewer = StartViewer();
    ASSERT_TRUE(ConnectTo(viewer));
    // With the timer stopped only the shutdown event can refresh the label.
    form->CheckConnectionTimer->stop();
    viewer.AnnounceShutdown();
    EXPECT_TRUE(WaitUntil([&] { return Label() == "Disconnected"; }, 3000));
    EXPECT_EQ(RemoteProfileCount(), 0);
    EXPECT_EQ(form->Controller->TetheringManager1->PairedManagers().Count(), 0);
}

TEST_F(ViewerLinkTest, ViewerThatVanishesDisconnectsAtOnceAndARestartedOneIsLinked)
{
    viewer::SampleViewer& gone = StartViewer();
    ASSERT_TRUE(ConnectTo(gone));
    // With the timer stopped only the shutdown event can refresh the label.
    form->CheckConnectionTimer->stop();
    gone.VanishWithoutAnnouncing();
    EXPECT_TRUE(WaitUntil([&] { return Label() == "Disconnected"; }, 3000));
    EXPECT_EQ(RemoteProfileCount(), 0);
    EXPECT_EQ(form->Controller->TetheringManager1->PairedManagers().Count(), 0);

    viewer::SampleViewer& restarted = StartViewer();
    ASSERT_TRUE(ConnectTo(restarted));
    // An ASSERT, because the next check reads entry 0 of the list.
    ASSERT_EQ(RemoteProfileCount(), 1);
    // A count of 1 would also fit an entry left over from the vanished viewer; comparing the
    // identifier shows that the entry belongs to the restarted one.
    EXPECT_EQ(form->Controller->TetheringManager1->RemoteProfiles()[0].ManagerIdentifier,
              restarted.Manager().Identifier());
    EXPECT_TRUE(errors.empty());
}

TEST_F(ViewerLinkTest, RefusedConnectionStillRefreshesTheLabelToConnectedWithoutSubscription)
{
    viewer::SampleViewer& viewer = StartViewer();
    viewer.SetAcceptConnections(false);
    // The click has to come before the stop below, because it starts the timer and would undo an
    // earlier stop.
    form->ConnectButton->click();
    // Without the timer only the refresh after Connect returned false can
    // turn the label.
    form->CheckConnectionTimer->stop();
    // The label follows the remote-profile list and not the connection: one profile is listed, so
    // it reads "Connected" although the viewer refused.
    ASSERT_TRUE(WaitUntil([&] { return RemoteProfileCount() == 1 && Label() == "Connected"; }));
    // Gives a late connection or subscription time to arrive; without it the two zeros below could
    // pass merely by being read too early.
    QTest::qWait(200);
    EXPECT_EQ(viewer.Pairings(), 1);
    EXPECT_EQ(viewer.Connections(), 0);
    EXPECT_EQ(viewer.Subscriptions(), 0);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ViewerLinkTest, ConnectUnpairsEveryPairedManager)
{
    // Two managers pair with the remote from their side; Connect un-pairs
    // both (walking the list from its end) before it links the viewer.
    std::vector<std::unique_ptr<tether::TTetheringManager>> others;
    for (int i = 0; i < 2; ++i) {
        auto other = std::make_unique<tether::TTetheringManager>(tether::ProcessTetheringSettings());
        other->SetText("other-" + std::to_string(i));
        // Events need not come through the main thread now, so the handler may run while WaitUntil
        // polls there. That is why the flag they share is atomic.
        other->SetSynchronizeEvents(false);
        std::atomic<bool> found{false};
        const std::string remoteId = form->Controller->TetheringManager1->Identifier();
        // The search may also list the other manager started by this loop, so the handler pairs
        // only with the window's identifier. It takes the raw pointer because the unique_ptr is
        // moved into the vector later; the manager itself stays at the same address.
        other->OnEndManagersDiscovery = [&found, remoteId, raw = other.get()](
                                            TObject*, const tether::TTetheringManagerInfoList& list) {
            for (const auto& info : list.Snapshot())
                if (info.ManagerIdentifier == remoteId) {
                    raw->PairManager(info);
                    // Set after PairManager, so that the wait below does not end before the
                    // pairing was asked for.
                    found = true;
                }
        };
        other->SetEnabled(true);
        ASSERT_TRUE(other->Enabled());
        other->DiscoverManagers();
        ASSERT_TRUE(WaitUntil([&] { return found.load(); }));
        others.push_back(std::move(other));
    }
    // The flag tells of the other side only. The window's own list must hold both managers before
    // Connect, or there would be fewer than two to un-pair.
    ASSERT_TRUE(WaitUntil([&] { return form->Controller->TetheringManager1->PairedManagers().Count() == 2; }));

    viewer::SampleViewer& viewer = StartViewer();
    ASSERT_TRUE(ConnectTo(viewer));
    // Looks at the far side too: un-pairing must reach each peer and not just shorten the window's
    // list.
    for (const auto& other : others)
        EXPECT_TRUE(WaitUntil([&] { return other->PairedManagers().Count() == 0; }));
    ASSERT_EQ(form->Controller->TetheringManager1->PairedManagers().Count(), 1);
    EXPECT_EQ(form->Controller->TetheringManager1->PairedManagers()[0].ManagerIdentifier,
              viewer.Manager().Identifier());
    EXPECT_TRUE(errors.empty());
}

TEST_F(ViewerLinkTest, OnlyTheFirstOfTwoViewersIsPaired)
{
    viewer::SampleViewer& first = StartViewer();
    viewer::SampleViewer& second = StartViewer();
    form->ConnectButton->click();
    // Which viewer answers first is not fixed, so the tests add both counters: 1 + 0 and 0 + 1 are
    // equally good.
    ASSERT_TRUE(WaitUntil([&] { return first.Subscriptions() + second.Subscriptions() == 1; }));
    // Time for a wrongly made second pairing to show up in the counts below.
    QTest::qWait(kSettleMs);
    EXPECT_EQ(first.Pairings() + second.Pairings(), 1);
    EXPECT_EQ(form->Controller->TetheringManager1->PairedManagers().Count(), 1);
    EXPECT_EQ(Label(), "Connected");
}

TEST_F(ViewerLinkTest, ProfileDiscoveryWithoutTheViewersProfileLeavesTheLabelToTheTimer)
{
    StartViewer([](viewer::ViewerOptions& options) { options.ProfileText = "some-other-profile"; });
    // The window's own handler is kept and called from the wrapper; replacing it outright would
    // take away the behaviour under test.
    auto linkHandler = form->Controller->TetheringManager1->OnEndProfilesDiscovery;
    bool ended = false;
    QString labelAfterDiscovery;
    form->Controller->TetheringManager1->OnEndProfilesDiscovery =
        [&](TObject* sender, const tether::TTetheringProfileInfoList& profiles) {
            linkHandler(sender, profiles);
            // Taken as soon as the window's handler returns. Read after the wait instead, the
            // label could already have been turned by a timer tick.
            labelAfterDiscovery = Label();
            ended = true;
        };

    form->ConnectButton->click();
    ASSERT_TRUE(WaitUntil([&] { return ended; }));
    // The foreign profile is listed all the same, which is why the next tick turns the label to
    // "Connected" without any link to a viewer.
    EXPECT_EQ(RemoteProfileCount(), 1);
    EXPECT_EQ(labelAfterDiscovery, "Disconnected");
    EXPECT_TRUE(WaitUntil([&] { return Label() == "Connected"; }, 2500));  // the next tick
}

TEST_F(ViewerLinkTest, ConnectTwiceWithinOneSearchPairsOnce)
{
    viewer::SampleViewer& viewer = StartViewer();
    form->ConnectButton->click();
    form->ConnectButton->click();
    ASSERT_TRUE(WaitUntil([&] { return viewer.Subscriptions() == 1; }));
    // The wait above ends at the first subscription; a second one caused by the second click would
    // need this extra time to be seen.
    QTest::qWait(kSettleMs);
    EXPECT_EQ(viewer.Pairings(), 1);
    EXPECT_EQ(viewer.Subscriptions(), 1);
}

TEST_F(ViewerLinkTest, ConnectWhileLinkedLinksAgainAndStaysConnected)
{
    viewer::SampleViewer& viewer = StartViewer();
    ASSERT_TRUE(ConnectTo(viewer));

    // The label is sampled on each poll, because a look at the end would miss a change to
    // "Disconnected" that had already been reversed.
    bool sawDisconnected = false;
    form->ConnectButton->click();
    ASSERT_TRUE(WaitUntil([&] {
        sawDisconnected = sawDisconnected || Label() != "Connected";
        return viewer.Subscriptions() == 2;
    }));
    EXPECT_FALSE(sawDisconnected);
    // The viewer's counters add up over both links, 1 from ConnectTo and 1 from the click, while
    // the window's list holds one manager because the old pairing was replaced.
    EXPECT_EQ(viewer.Pairings(), 2);
    EXPECT_EQ(viewer.Connections(), 2);
    EXPECT_EQ(form->Controller->TetheringManager1->PairedManagers().Count(), 1);
    EXPECT_EQ(Label(), "Connected");
}

TEST_F(ViewerLinkTest, ConnectOnADisabledManagerShowsTheError)
{
    form->Controller->TetheringManager1->SetEnabled(false);
    form->ConnectButton->click();
    // No wait is needed: the error has to be there when the click returns. The ASSERT guards the
    // access to errors[0].
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].toStdString(), "Manager " + form->Controller->TetheringManager1->Identifier() + " is disabled");
    // A Connect that fails this way must not leave the timer running.
    EXPECT_FALSE(form->CheckConnectionTimer->isActive());
}

}  // namespace
}  // namespace tavlore::test
