// A paired manager whose link dies counts as shut down: lost and not opened
// again, another manager answering at its address, or silent past the
// keepalive. An unpaired manager's lost link changes no list. A link that is
// lost and opened again keeps the profiles connected and subscribed.

#include "RawPeer.h"
#include "Relay.h"
#include "TetherFixture.h"

namespace tethertest {
namespace {

using tavlore::test::PumpFor;

std::string ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ETetheringException& error) {
        return error.Message();
    }
    return "(no error)";
}

bool Lists(const TTetheringManagerInfoList& list, const std::string& managerIdentifier)
{
    for (const auto& info : list.Snapshot())
        if (info.ManagerIdentifier == managerIdentifier)
            return true;
    return false;
}

class LinkDeath : public TwoManagers {
protected:
    // Links R to V, lets V's links close without an announcement and expects
    // R to treat V as shut down. With `anotherManagerAnswers`, a third
    // manager is listening where R would open V's link again.
    void ExpectShutdownWhenTheViewerVanishes(bool anotherManagerAnswers)
    {
        const auto target = Link();
        const std::string viewerId = viewer->manager->Identifier();
        std::optional<Side> other;
        if (anotherManagerAnswers) {
            other.emplace(settings, "other-manager", "other-profile", false);
            other->Enable();
            auto found = remote->Find("other-manager");
            ASSERT_TRUE(found);
            remote->manager->PairedManagers().Modify([&](std::vector<TTetheringManagerInfo>& entries) {
                entries[0].ConnectionString = found->ConnectionString;
            });
        }
        viewer->manager->SetEnabled(false);  // no announcement; its links close
        ASSERT_TRUE(PumpUntil([&] { return !remote->log.shutdowns.empty(); }, 5s));
        EXPECT_EQ(remote->log.shutdowns, std::vector<std::string>{viewerId});
        EXPECT_EQ(remote->manager->RemoteProfiles().Count(), 0);
        EXPECT_EQ(remote->manager->PairedManagers().Count(), 0);
        EXPECT_FALSE(Lists(remote->manager->RemoteManagers(), viewerId));
        EXPECT_EQ(ErrorOf([&] { remote->profile->RunRemoteAction(target, "NextImage"); }),
                  "You must connect (TTetheringAppProfile.Connect) to the specified remote profile (" +
                      target.ProfileIdentifier +
                      ") before you can request a remote action published by that remote profile.");
        if (other) {
            EXPECT_TRUE(other->log.shutdowns.empty());
        }
    }
};

TEST_F(LinkDeath, LostAndNotOpenedAgainCountsAsShutdown)
{
    ExpectShutdownWhenTheViewerVanishes(false);
}

TEST_F(LinkDeath, AnotherManagerAnsweringAtItsAddressCountsAsShutdown)
{
    ExpectShutdownWhenTheViewerVanishes(true);
}

TEST_F(LinkDeath, AnUnpairedManagersLostLinkChangesNoList)
{
    const auto target = Link();
    remote->manager->UnPairManager(remote->manager->PairedManagers()[0]);
    ASSERT_TRUE(PumpUntil([&] { return viewer->manager->PairedManagers().Count() == 0; }));
    viewer->manager->SetEnabled(false);
    PumpFor(300ms);
    EXPECT_TRUE(remote->log.shutdowns.empty());
    EXPECT_TRUE(viewer->log.shutdowns.empty());
    EXPECT_EQ(remote->manager->RemoteProfiles().Count(), 1);
    EXPECT_THROW(remote->profile->RunRemoteAction(target, "NextImage"), ETetheringException);
}

TEST_F(LinkDeath, APairedManagerSilentPastTheKeepaliveCountsAsShutDown)
{
    TetheringSettings quick = settings;
    quick.KeepAliveMs = 600;
    Side watcher(quick, "watcher-manager", "watcher-profile", false);
    watcher.Enable();
    auto found = remote->Find("watcher-manager");
    ASSERT_TRUE(found);
    RawPeer peer(SessionPort(*found));
    ASSERT_TRUE(peer.Authenticate(tavlore::test::kTestPassword));
    // A second peer that authenticates but never pairs is found dead the same way.
    RawPeer unpaired(SessionPort(*found));
    ASSERT_TRUE(unpaired.Authenticate(tavlore::test::kTestPassword));
    peer.SendSealed(wire::ArgWriter(wire::MsgType::Pair)
                        .Manager({kRawPeerId, "host", "silent-manager", static_cast<std::int32_t>(wire::kVersion), 1})
                        .ProfileList({})
                        .Done(),
                    1);
    ASSERT_TRUE(peer.ReadReply(1));
    ASSERT_TRUE(PumpUntil([&] { return Lists(watcher.manager->PairedManagers(), kRawPeerId); }));
    // From now on the peer answers nothing, pings included, but keeps the
    // connection open: only the keepalive can find it dead.
    ASSERT_TRUE(PumpUntil([&] { return !watcher.log.shutdowns.empty(); }, 5s));
    EXPECT_EQ(watcher.log.shutdowns, std::vector<std::string>{kRawPeerId});
    EXPECT_EQ(watcher.manager->PairedManagers().Count(), 0);
    EXPECT_TRUE(peer.ClosedWithin(1s));
    EXPECT_TRUE(unpaired.ClosedWithin(1s));
}

TEST_F(LinkDeath, ALinkOpenedAgainKeepsTheConnectionAndTheSubscription)
{
    auto found = remote->Find("viewer-manager");
    ASSERT_TRUE(found);
    // R reaches V only through the relay, so cutting it drops the link
    // while both managers live on.
    Relay relay(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), SessionPort(*found)));
    found->ConnectionString = "127.0.0.1:" + std::to_string(relay.Port());
    // Pairing tries the address where it paired before first; the others
    // that answered the search come in a random order.
    remote->manager->RememberPairedAddress(found->ManagerIdentifier, found->ConnectionString);
    std::atomic<int> connections{0};
    std::atomic<int> subscriptions{0};
    viewer->profile->OnRemoteProfileConnected = [&](TObject*, const TTetheringProfileInfo&) { ++connections; };
    viewer->profile->OnRemoteSubscribed = [&](TObject*, const std::string&, const std::string&) { ++subscriptions; };
    remote->manager->PairManager(*found);
    ASSERT_TRUE(PumpUntil([&] { return !remote->log.profileDiscoveries.empty(); }));
    const auto target = remote->RemoteProfile("viewer-profile");
    ASSERT_TRUE(target);
    ASSERT_TRUE(remote->profile->Connect(*target));
    TRemoteResource* item = remote->profile->GetRemoteResourceValue(*target, "ImageList");
    ASSERT_NE(item, nullptr);
    std::vector<std::string> updates;
    remote->profile->OnResourceUpdated = [&](TObject*, TRemoteResource* resource) {
        updates.push_back(resource->Value.Text());
    };
    ASSERT_TRUE(remote->profile->SubscribeToRemoteItem(*target, item));

    // A change while the link is down reaches R once the link is back, and
    // so does the next one.
    relay.CutAll();
    imageList->SetValue(TResourceValue::FromString("d:e"));
    ASSERT_TRUE(PumpUntil([&] { return connections == 2 && subscriptions == 2 && !updates.empty(); }, 5s));
    EXPECT_TRUE(remote->profile->RunRemoteAction(*target, "NextImage"));
    EXPECT_EQ(actionsRun, 1);
    imageList->SetValue(TResourceValue::FromString("f:g"));
    ASSERT_TRUE(PumpUntil([&] { return updates.size() == 2; }));
    EXPECT_EQ(updates, (std::vector<std::string>{"d:e", "f:g"}));
    EXPECT_TRUE(remote->log.shutdowns.empty());
    EXPECT_EQ(remote->manager->RemoteProfiles().Count(), 1);
}

}  // namespace
}  // namespace tethertest
