// The main path: search, pair, profile discovery, connect, actions, resources.

#include <thread>

#include "TetherFixture.h"

namespace tethertest {
namespace {

TEST_F(TwoManagers, SearchFindsTheOtherManagerWithItsDetails)
{
    // The search finds managers by name and gives back a copy of the details or nothing, so the
    // ASSERT has to come before the first use of `found`.
    auto found = remote->Find("viewer-manager");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->ManagerIdentifier, viewer->manager->Identifier());
    EXPECT_EQ(found->Adapter->AdapterType(), "Network");
    // Exactly one entry is expected, so a manager listed twice would fail here as well.
    EXPECT_EQ(remote->manager->RemoteManagers().Count(), 1);
    // The search never lists the searching manager itself.
    for (const auto& info : remote->log.managerSearches.back())
        EXPECT_NE(info.ManagerIdentifier, remote->manager->Identifier());
}

TEST_F(TwoManagers, PairingListsBothSidesAndDiscoversProfilesBothWays)
{
    Pair();
    EXPECT_EQ(remote->log.pairedToRemote, 1);
    EXPECT_EQ(viewer->log.pairedFromLocal, 1);
    // An ASSERT, because the next line reads entry 0 and must not run on an empty list.
    ASSERT_EQ(remote->manager->PairedManagers().Count(), 1);
    EXPECT_EQ(remote->manager->PairedManagers()[0].ManagerIdentifier, viewer->manager->Identifier());
    ASSERT_EQ(viewer->manager->PairedManagers().Count(), 1);
    EXPECT_EQ(viewer->manager->PairedManagers()[0].ManagerIdentifier, remote->manager->Identifier());

    auto target = remote->RemoteProfile("viewer-profile");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->ManagerIdentifier, viewer->manager->Identifier());
    EXPECT_EQ(target->ProfileIdentifier, viewer->profile->Identifier());
    EXPECT_EQ(target->ProfileGroup, "BasicActions");
    EXPECT_TRUE(viewer->RemoteProfile("remote-profile"));
}

TEST_F(TwoManagers, ConnectThenRunActionFetchAndSubscribe)
{
    const auto target = Link();
    EXPECT_TRUE(remote->profile->RunRemoteAction(target, "NextImage"));
    EXPECT_TRUE(remote->profile->RunRemoteAction(target, "nextimage"));  // any letter case
    // The counter is read with no wait in between: each call has to return only after the viewer
    // ran the action.
    EXPECT_EQ(actionsRun, 2);

    // Asked for in lower case on purpose; the name that comes back is the one the viewer
    // published.
    TRemoteResource* item = remote->profile->GetRemoteResourceValue(target, "imagelist");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Name, "ImageList");
    EXPECT_EQ(item->Value.Text(), "a:b:c");
    // The pointer stays the same across fetches. The update handler below relies on that when it
    // compares its resource with `item`.
    EXPECT_EQ(remote->profile->GetRemoteResourceValue(target, "ImageList"), item);  // the same object

    std::vector<std::string> updates;
    remote->profile->OnResourceUpdated = [&](TObject*, TRemoteResource* resource) {
        EXPECT_EQ(resource, item);
        updates.push_back(resource->Value.Text());
    };
    EXPECT_TRUE(remote->profile->SubscribeToRemoteItem(target, item));
    // Without this pump the list would be empty merely because nothing had been delivered yet.
    tavlore::test::PumpFor(50ms);
    EXPECT_TRUE(updates.empty());  // subscribing raises nothing

    // The changes come in one burst with no pumping between them. All 20 must arrive one by one,
    // n0 to n19; merging them into the latest value would leave the wait below unfulfilled.
    for (int i = 0; i < 20; ++i)
        imageList->SetValue(TResourceValue::FromString("n" + std::to_string(i)));
    ASSERT_TRUE(PumpUntil([&] { return updates.size() == 20; }));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(updates[static_cast<std::size_t>(i)], "n" + std::to_string(i));  // in order
}

// The notices an action sends to the remote that asked for it leave with its
// reply; a notice another thread sends meanwhile takes them along first, so
// the remote sees every value in the order it was published, all before the
// reply.
TEST_F(TwoManagers, AnActionsNoticesKeepTheirOrderWithOtherThreadsAndComeBeforeItsReply)
{
    // Added before Link(), so the action is already there when the remote connects to the profile.
    viewer->profile->AddAction("Publish", [this] {
        imageList->SetValue(TResourceValue::FromString("in the action"));
        std::thread other([this] { imageList->SetValue(TResourceValue::FromString("from another thread")); });
        // The join fixes the order of the three values, which leaves one correct sequence. It also
        // means that SetValue on the other thread must finish while the action is still running,
        // or the join never returns.
        other.join();
        imageList->SetValue(TResourceValue::FromString("in the action again"));
    });
    const auto target = Link();
    TRemoteResource* item = remote->profile->GetRemoteResourceValue(target, "ImageList");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(remote->profile->SubscribeToRemoteItem(target, item));

    std::vector<std::string> seen;
    remote->profile->OnResourceUpdated = [&](TObject*, TRemoteResource* resource) {
        seen.push_back(resource->Value.Text());
    };
    // Updates and the reply go into the same list, so their order relative to each other can be
    // compared.
    remote->profile->RunRemoteActionAsync(target, "Publish", [&](const TRequestOutcome<bool>& outcome) {
        seen.push_back(outcome.Get() ? "reply" : "reply: not run");
    });
    // Waits for at least 4 entries, then pumps a little longer, so that a surplus notice shows up
    // and fails the comparison.
    ASSERT_TRUE(PumpUntil([&] { return seen.size() >= 4; }));
    tavlore::test::PumpFor(50ms);
    EXPECT_EQ(seen, (std::vector<std::string>{"in the action", "from another thread", "in the action again", "reply"}));
}

}  // namespace
}  // namespace tethertest
