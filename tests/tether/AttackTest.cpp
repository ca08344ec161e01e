// Peers without the password, tampered, replayed and oversized frames, and
// junk datagrams: each must fail without effect and without hurting others.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <thread>

#include "RawPeer.h"
#include "TetherFixture.h"

namespace tethertest {
namespace {

using tavlore::test::PumpFor;

class Attacks : public TwoManagers {
protected:
    void SetUp() override
    {
        TwoManagers::SetUp();
        auto found = remote->Find("viewer-manager");
        ASSERT_TRUE(found);
        viewerInfo = *found;
        viewerPort = static_cast<std::uint16_t>(
            std::stoi(found->ConnectionString.substr(found->ConnectionString.rfind(':') + 1)));
    }

    // The viewer is unharmed: the real remote still pairs, connects and runs an action.
    void ExpectViewerStillWorks()
    {
        remote->manager->PairManager(viewerInfo);
        // Both ends: the viewer's manager events wait for this main thread.
        ASSERT_TRUE(PumpUntil(
            [&] { return !remote->log.profileDiscoveries.empty() && !viewer->log.profileDiscoveries.empty(); }));
        auto target = remote->RemoteProfile("viewer-profile");
        ASSERT_TRUE(target);
        ASSERT_TRUE(remote->profile->Connect(*target));
        const int before = actionsRun;
        EXPECT_TRUE(remote->profile->RunRemoteAction(*target, "NextImage"));
        EXPECT_EQ(actionsRun, before + 1);
    }

    wire::Outgoing PairMessage() const
    {
        return wire::ArgWriter(wire::MsgType::Pair)
            .Manager({"raw-peer", "raw", "raw", 1, 1})
            .ProfileList({{"raw-profile", "raw", "", "Application", 1}})
            .Done();
    }

    wire::Outgoing ToViewerProfile(wire::MsgType type, const std::string& name) const
    {
        return wire::ArgWriter(type).Str("raw-profile").Str(viewer->profile->Identifier()).Str(name).Done();
    }

    TTetheringManagerInfo viewerInfo;
    std::uint16_t viewerPort = 0;
};

TEST_F(Attacks, RawClientWithoutPasswordCannotPairConnectRunFetchOrSubscribe)
{
    // Unsealed session messages in place of the handshake.
    const std::vector<wire::Outgoing> attempts = {
        PairMessage(),
        wire::ArgWriter(wire::MsgType::Connect).Str("raw-profile").Str(viewer->profile->Identifier()).Done(),
        ToViewerProfile(wire::MsgType::Action, "NextImage"),
        ToViewerProfile(wire::MsgType::GetResource, "ImageList"),
        ToViewerProfile(wire::MsgType::Subscribe, "ImageList"),
    };
    for (const auto& attempt : attempts) {
        RawPeer peer(viewerPort);
        peer.SendFrame(wire::EncodeMessage(attempt, 1));
        EXPECT_TRUE(peer.ClosedWithin(3s)) << static_cast<int>(attempt.Type);
    }
    // Guessing the password: the handshake fails and says so on both sides.
    {
        RawPeer peer(viewerPort);
        EXPECT_FALSE(peer.Authenticate("NotThePassword"));
        peer.SendFrame(wire::EncodeProof({}));
        peer.SendBytes(RawPeer::Framed(std::string(40, 'x')));
        EXPECT_TRUE(peer.ClosedWithin(3s));
    }
    ASSERT_TRUE(PumpUntil([&] { return viewer->log.authErrorFromLocal >= 1; }));
    PumpFor(50ms);
    EXPECT_EQ(viewer->manager->PairedManagers().Count(), 0);
    EXPECT_EQ(viewer->log.pairedFromLocal, 0);
    EXPECT_EQ(actionsRun, 0);
    ExpectViewerStillWorks();
}

TEST_F(Attacks, AuthenticatedPeerStillNeedsAConnectionForActionsFetchesAndSubscriptions)
{
    RawPeer peer(viewerPort);
    ASSERT_TRUE(peer.Authenticate(tavlore::test::kTestPassword));
    std::uint32_t id = 1;
    for (auto type : {wire::MsgType::Action, wire::MsgType::GetResource, wire::MsgType::Subscribe}) {
        peer.SendBytes(
            peer.Sealed(ToViewerProfile(type, type == wire::MsgType::Action ? "NextImage" : "ImageList"), id));
        auto reply = peer.ReadReply(id++);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->UInt(0), static_cast<std::uint64_t>(wire::Status::NotConnected));
    }
    // A profile the viewer's manager never learned may not connect.
    peer.SendBytes(peer.Sealed(
        wire::ArgWriter(wire::MsgType::Connect).Str("raw-profile").Str(viewer->profile->Identifier()).Done(), id));
    auto reply = peer.ReadReply(id);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->UInt(0), static_cast<std::uint64_t>(wire::Status::Refused));
    EXPECT_EQ(actionsRun, 0);
}

TEST_F(Attacks, TamperedReplayedAndOversizedFramesCloseTheLink)
{
    const wire::Outgoing ping = wire::ArgWriter(wire::MsgType::Ping).Done();
    struct Case {
        const char* name;
        std::function<void(RawPeer&)> attack;
    };
    const std::vector<Case> cases = {
        {"flipped byte",
         [&](RawPeer& peer) {
             std::string frame = peer.Sealed(ping, 0);
             frame[6] = static_cast<char>(frame[6] ^ 0x01);
             peer.SendBytes(frame);
         }},
        {"replayed frame",
         [&](RawPeer& peer) {
             const std::string frame = peer.Sealed(ping, 0);
             peer.SendBytes(frame);
             peer.SendBytes(frame);
         }},
        {"dropped frame",
         [&](RawPeer& peer) {
             (void)peer.Sealed(ping, 0);
             peer.SendBytes(peer.Sealed(ping, 0));
         }},
        {"oversized length", [&](RawPeer& peer) { peer.SendBytes(std::string("\xff\xff\xff\xff", 4)); }},
        {"zero length", [&](RawPeer& peer) { peer.SendBytes(std::string(4, '\0')); }},
    };
    for (const auto& c : cases) {
        RawPeer peer(viewerPort);
        ASSERT_TRUE(peer.Authenticate(tavlore::test::kTestPassword)) << c.name;
        c.attack(peer);
        EXPECT_TRUE(peer.ClosedWithin(3s)) << c.name;
    }
    // Before the handshake, a length above the handshake limit closes at once.
    RawPeer early(viewerPort);
    early.SendBytes(std::string("\x00\x10\x00\x00", 4));
    EXPECT_TRUE(early.ClosedWithin(1s));
    ExpectViewerStillWorks();
}

TEST_F(Attacks, SilentConnectionIsClosedAfterTheAuthenticationLimit)
{
    RawPeer silent(viewerPort);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(silent.ClosedWithin(4s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
}

TEST_F(Attacks, JunkDatagramFloodDuringASearchIsIgnored)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        std::vector<std::string> junk = {std::string(600, 'x'), "", std::string("\x94\xa4TVTH\x01\x01", 8),
                                         wire::EncodeAnswer({0, "fake", "fake", "viewer-manager", "Network", 1, 1}),
                                         std::string("\xdf\xff\xff\xff\xff", 5)};
        for (int i = 0; i < 20000 && !stop; ++i) {  // bounded
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(static_cast<std::uint16_t>(settings.PortBase + i % 20));
            const auto& payload = junk[static_cast<std::size_t>(i) % junk.size()];
            ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            if (i % 200 == 0)
                std::this_thread::sleep_for(1ms);
        }
    });
    auto found = remote->Find("viewer-manager");
    stop = true;
    flood.join();
    ::close(fd);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->ManagerIdentifier, viewer->manager->Identifier());
    for (const auto& info : remote->log.managerSearches.back())
        EXPECT_NE(info.ManagerIdentifier, "fake");  // a stale search id never counts
    ExpectViewerStillWorks();
}

TEST_F(Attacks, DeadPeerIsDetectedByTheKeepalive)
{
    TetheringSettings quick = settings;
    quick.KeepAliveMs = 600;
    Side watcher(quick, "watcher-manager", "watcher-profile", false);
    watcher.Enable();
    auto found = remote->Find("watcher-manager");
    ASSERT_TRUE(found);
    const auto port =
        static_cast<std::uint16_t>(std::stoi(found->ConnectionString.substr(found->ConnectionString.rfind(':') + 1)));
    RawPeer peer(port);
    ASSERT_TRUE(peer.Authenticate(tavlore::test::kTestPassword));
    // The peer answers nothing from now on; the manager's pings go unanswered.
    EXPECT_TRUE(peer.ClosedWithin(3s));
}

}  // namespace
}  // namespace tethertest

namespace tethertest {
namespace {

TEST_F(Attacks, ConnectionsStillProvingThePasswordAreCapped)
{
    std::vector<std::unique_ptr<RawPeer>> silent;
    for (int i = 0; i < 32; ++i)
        silent.push_back(std::make_unique<RawPeer>(viewerPort));
    tavlore::test::PumpFor(100ms);  // let the manager accept them
    RawPeer extra(viewerPort);
    EXPECT_TRUE(extra.ClosedWithin(1s));
    silent.clear();
    ExpectViewerStillWorks();
}

TEST_F(Attacks, FailedProofsSlowTheirAddressDown)
{
    // One wrong proof, then two clients that take the challenge and leave.
    for (int i = 0; i < 3; ++i) {
        RawPeer peer(viewerPort);
        EXPECT_FALSE(peer.Authenticate("NotThePassword"));
        if (i == 0) {
            peer.SendFrame(wire::EncodeProof({}));
            EXPECT_TRUE(peer.ClosedWithin(3s));
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return viewer->log.authErrorFromLocal == 1; }));
    tavlore::test::PumpFor(100ms);  // the manager notices the two that left
    RawPeer peer(viewerPort);
    const auto start = std::chrono::steady_clock::now();
    peer.SendFrame(wire::EncodeHello(crypto::RandomNonce(), "raw-peer"));
    ASSERT_TRUE(peer.ReadFrame());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);  // 100 ms, doubled per failure: 400 ms
}

}  // namespace
}  // namespace tethertest
