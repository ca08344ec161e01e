// The remote side in this process, the viewer side in another one.

#include "PeerProcess.h"
#include "TetherFixture.h"

namespace tethertest {
namespace {

TEST(CrossProcess, RemoteInThisProcessDrivesAViewerInAnother)
{
    // Both processes are given the same settings, so that the search reaches the other one and the
    // pairing codes agree.
    const TetheringSettings settings = tavlore::test::IsolatedSettings();
    PeerProcess peer(settings);
    ASSERT_TRUE(peer.Ready());
    Side remote(settings, "remote-manager", "remote-profile", true);
    remote.Enable();
    auto found = remote.Find("peer-viewer");
    ASSERT_TRUE(found);
    remote.manager->PairManager(*found);
    // The profile can be looked up only after its discovery has ended, which follows the pairing.
    ASSERT_TRUE(PumpUntil([&] { return !remote.log.profileDiscoveries.empty(); }));
    auto target = remote.RemoteProfile("peer-profile");
    ASSERT_TRUE(target);
    ASSERT_TRUE(remote.profile->Connect(*target));
    TRemoteResource* item = remote.profile->GetRemoteResourceValue(*target, "Counter");
    ASSERT_NE(item, nullptr);
    std::vector<std::string> seen;
    // Set before subscribing, so that the first update already finds its handler.
    remote.profile->OnResourceUpdated = [&](TObject*, TRemoteResource* resource) {
        seen.push_back(resource->Value.Text());
    };
    ASSERT_TRUE(remote.profile->SubscribeToRemoteItem(*target, item));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(remote.profile->RunRemoteAction(*target, "bump"));
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 3; }));
    // Each "bump" raises the counter by one, so three runs give three updates; comparing the whole
    // list also catches a lost, repeated or reordered one.
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
}

}  // namespace
}  // namespace tethertest
