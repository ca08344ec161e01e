// Attacks by a stranger on the network (no code) and by a peer that knows it:
// each is written from docs/protocol.md, must fail without effect, and
// leaves the viewer pairing with an honest remote.

#include <thread>

#include "RawPeer.h"
#include "RawSocket.h"
#include "TestSystem.h"
#include "TetherFixture.h"

namespace tethertest {
namespace {

using tavlore::test::PumpFor;
using tavlore::test::RawSocket;
using tavlore::test::ResidentBytes;

const std::string kRawProfileId = "{0A0B0C0D-0000-4000-8000-00000000AB02}";

// Under AddressSanitizer (its quarantine keeps freed memory) and
// ThreadSanitizer (shadow memory) the resident size tells nothing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentSizeTells = false;
#else
constexpr bool kResidentSizeTells = true;
#endif

class Attacks : public ViewerFound {
protected:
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
            .Manager({kRawPeerId, "raw", "raw", 2, 1})
            .ProfileList({{kRawProfileId, "raw", "", "Application", 2}})
            .Done();
    }

    wire::Outgoing ToViewerProfile(wire::MsgType type, const std::string& name) const
    {
        return wire::ArgWriter(type).Str(kRawProfileId).Str(viewer->profile->Identifier()).Str(name).Done();
    }

    // Searches for the viewer while datagrams (the payloads in turn) flood
    // every discovery port from the loopback address `from`; bounded.
    std::optional<TTetheringManagerInfo> FindViewerDuringFlood(const char* from, std::vector<std::string> payloads)
    {
        RawSocket source = RawSocket::Bound(RawSocket::Type::Datagram, from);
        if (!source.Valid())
            throw std::runtime_error(std::string("cannot flood from ") + from);
        // Every socket call under Wine goes through its one server process,
        // which drains datagrams far slower than a kernel: there the flood
        // pauses more often, so the viewer's answer is not lost in a full
        // receive buffer before the search ends.
        const int burst = tavlore::test::UnderWine() ? 10 : 100;
        std::atomic<bool> stop{false};
        std::thread flood([&] {
            for (int i = 0; i < 20000 && !stop; ++i) {
                const auto& payload = payloads[static_cast<std::size_t>(i) % payloads.size()];
                source.SendTo(payload, {"127.0.0.1", static_cast<std::uint16_t>(settings.PortBase + i % 20)});
                if (i % burst == 0)
                    std::this_thread::sleep_for(1ms);
            }
        });
        auto found = remote->Find("viewer-manager");
        stop = true;
        flood.join();
        return found;
    }
};

TEST_F(Attacks, RawClientWithoutPasswordCannotPairConnectRunFetchOrSubscribe)
{
    // Unsealed session messages in place of the handshake.
    const std::vector<wire::Outgoing> attempts = {
        PairMessage(),
        wire::ArgWriter(wire::MsgType::Connect).Str(kRawProfileId).Str(viewer->profile->Identifier()).Done(),
        ToViewerProfile(wire::MsgType::Action, "NextImage"),
        ToViewerProfile(wire::MsgType::GetResource, "ImageList"),
        ToViewerProfile(wire::MsgType::Subscribe, "ImageList"),
    };
    for (const auto& attempt : attempts) {
        RawPeer peer(viewerPort);
        peer.SendFrame(wire::EncodeMessage(attempt, 1));
        EXPECT_TRUE(peer.ClosedWithin(3s)) << static_cast<int>(attempt.Type);
    }
    // Guessing the code: the handshake fails and says so on both sides.
    {
        RawPeer peer(viewerPort);
        EXPECT_FALSE(peer.Authenticate("NotTheCode"));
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
        wire::ArgWriter(wire::MsgType::Connect).Str(kRawProfileId).Str(viewer->profile->Identifier()).Done(), id));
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

TEST_F(Attacks, FramesSplitAnywhereOrSentTogetherAreEachAnswered)
{
    RawPeer peer(viewerPort);
    ASSERT_TRUE(peer.Authenticate(tavlore::test::kTestPassword));
    auto request = [&](std::uint32_t id) {
        return peer.Sealed(wire::ArgWriter(wire::MsgType::Profiles).ProfileList({}).Done(), id);
    };
    // Three requests in one write (sealed in order: each takes the next nonce).
    std::string together = request(1);
    together += request(2);
    together += request(3);
    peer.SendBytes(together);
    for (std::uint32_t id = 1; id <= 3; ++id)
        EXPECT_TRUE(peer.ReadReply(id)) << "request " << id << " of three sent together";
    // One request in pieces cut inside the length, right after it and inside
    // the body, the next one's first bytes riding with the last piece.
    const std::string fourth = request(4);
    const std::string fifth = request(5);
    peer.SendBytes(fourth.substr(0, 2));
    std::this_thread::sleep_for(20ms);
    peer.SendBytes(fourth.substr(2, 2));
    std::this_thread::sleep_for(20ms);
    peer.SendBytes(fourth.substr(4, 5));
    std::this_thread::sleep_for(20ms);
    peer.SendBytes(fourth.substr(9) + fifth.substr(0, 3));
    EXPECT_TRUE(peer.ReadReply(4)) << "request sent in pieces";
    peer.SendBytes(fifth.substr(3));
    EXPECT_TRUE(peer.ReadReply(5)) << "request begun with the one before";
}

TEST_F(Attacks, SilentConnectionIsClosedWhenNoFirstFrameCameWithinASecond)
{
    RawPeer silent(viewerPort);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(silent.ClosedWithin(3s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
}

TEST_F(Attacks, JunkDatagramFloodDuringASearchIsIgnored)
{
    auto found = FindViewerDuringFlood("127.0.0.1",
                                       {std::string(600, 'x'), "", std::string("\x94\xa4TVTH\x01\x01", 8),
                                        wire::EncodeAnswer({0, kRawPeerId, "fake", "viewer-manager", "Network", 2, 1}),
                                        std::string("\xdf\xff\xff\xff\xff", 5)});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->ManagerIdentifier, viewer->manager->Identifier());
    for (const auto& info : remote->log.managerSearches.back())
        EXPECT_NE(info.ManagerIdentifier, kRawPeerId);  // a stale search id never counts
    ExpectViewerStillWorks();
}

}  // namespace
}  // namespace tethertest

namespace tethertest {
namespace {

TEST_F(Attacks, OneAddressHoldsAtMostFourHandshakesAndSilentReconnectsLockNobodyOut)
{
    // Eight silent connections from 127.0.0.2: the oldest four are dropped.
    std::vector<std::unique_ptr<RawPeer>> silent;
    for (int i = 0; i < 8; ++i)
        silent.push_back(std::make_unique<RawPeer>(viewerPort, "127.0.0.2"));
    std::this_thread::sleep_for(300ms);  // well within the first-frame limit of 1 s
    int closed = 0;
    for (auto& peer : silent)
        closed += peer->ClosedWithin(10ms) ? 1 : 0;
    EXPECT_EQ(closed, 4);
    // Reconnecting silently without pause while the honest remote pairs.
    std::atomic<bool> stop{false};
    std::thread reconnecting([&] {
        for (int i = 0; i < 2000 && !stop; ++i) {  // bounded
            silent[static_cast<std::size_t>(i) % silent.size()] = std::make_unique<RawPeer>(viewerPort, "127.0.0.2");
            std::this_thread::sleep_for(1ms);
        }
    });
    ExpectViewerStillWorks();
    stop = true;
    reconnecting.join();
}

TEST_F(Attacks, TheCodeNeverCrossesTheWireAndNoGuessCanBeCheckedBeforeTheClientsProof)
{
    // A stranger gets the server's share and nothing else: no proof, nothing
    // that depends on the code beyond a random group element.
    RawPeer stranger(viewerPort);
    stranger.SendFrame(stranger.Hello("GuessedCode", kRawPeerId));
    auto share = stranger.ReadHandshake();
    ASSERT_TRUE(share);
    EXPECT_EQ(share->Kind, wire::HandshakeKind::Share);
    EXPECT_FALSE(stranger.ReadFrame(300ms));  // waiting yields nothing more
    auto proof = stranger.OnShare(*share);
    ASSERT_TRUE(proof);
    stranger.SendFrame(wire::EncodeProof(*proof));
    auto answer = stranger.ReadHandshake();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Kind, wire::HandshakeKind::AuthFailed);  // never the server's proof
    EXPECT_TRUE(stranger.ClosedWithin(1s));

    // An honest handshake, recorded on both directions: the code is in none.
    RawPeer honest(viewerPort);
    const std::string hello = honest.Hello(tavlore::test::kTestPassword, kRawPeerId);
    honest.SendFrame(hello);
    auto payload = honest.ReadFrame();
    ASSERT_TRUE(payload);
    auto honestShare = wire::DecodeHandshake(payload->data(), payload->size());
    ASSERT_TRUE(honestShare);
    const std::string clientProof = wire::EncodeProof(*honest.OnShare(*honestShare));
    honest.SendFrame(clientProof);
    auto serverProof = honest.ReadFrame();
    ASSERT_TRUE(serverProof);
    for (const std::string& bytes : {hello, *payload, clientProof, *serverProof})
        EXPECT_EQ(bytes.find(tavlore::test::kTestPassword), std::string::npos);
}

TEST_F(Attacks, MalformedAndReflectedIdentifiersAreRefused)
{
    auto helloWith = [](const std::string& id) {
        return wire::EncodeHello(wire::Sid{}, wire::Share{}, id);  // the encoder writes any text
    };
    for (const std::string& id :
         {std::string(256, 'A'), std::string("{0A0B0C0D-0000-4000-8000-00000000AB01}\npaired x"),
          viewer->manager->Identifier()}) {
        RawPeer peer(viewerPort);
        peer.SendFrame(helloWith(id));
        EXPECT_TRUE(peer.ClosedWithin(1s)) << id;
    }
    // A reflected hello: the viewer's own identifier with a real share.
    RawPeer reflected(viewerPort);
    reflected.SendFrame(reflected.Hello(tavlore::test::kTestPassword, viewer->manager->Identifier()));
    EXPECT_FALSE(reflected.ReadHandshake());
    EXPECT_EQ(viewer->manager->PairedManagers().Count(), 0);
    ExpectViewerStillWorks();
}

TEST_F(Attacks, SearchFloodFromOneSourceStarvesNobody)
{
    auto found = FindViewerDuringFlood("127.0.0.2", {wire::EncodeSearch({1, kRawPeerId})});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->ManagerIdentifier, viewer->manager->Identifier());
}

TEST_F(Attacks, ForgedAnswerIsFollowedByPairingWithTheRealViewer)
{
    // An impostor manager with another code; a forged answer that copies the
    // viewer's identifier and text but names the impostor's address.
    TetheringSettings impostorSettings = settings;
    impostorSettings.Password = tether::GeneratePairingCode();  // not the viewer's code
    Side impostor(impostorSettings, "impostor", "impostor-profile", false);
    impostor.Enable();
    auto impostorInfo = remote->Find("impostor");
    ASSERT_TRUE(impostorInfo);
    RawSocket discovery;
    for (int i = 0; i < 20 && !discovery.Valid(); ++i)  // a free discovery port, where the searches arrive
        discovery =
            RawSocket::Bound(RawSocket::Type::Datagram, "127.0.0.1", static_cast<std::uint16_t>(settings.PortBase + i));
    ASSERT_TRUE(discovery.Valid()) << "no free discovery port";
    std::thread forger([&] {
        char buffer[600];
        tavlore::test::Endpoint sender;
        if (!discovery.WaitReadable(5s))
            return;
        const long n = discovery.ReceiveFrom(buffer, sizeof buffer, &sender);
        auto search = wire::DecodeDatagram(buffer, static_cast<std::size_t>(std::max(n, 0L)));
        if (!search)
            return;
        const std::string answer = wire::EncodeAnswer({search->Search.SearchId, viewer->manager->Identifier(), "viewer",
                                                       "viewer-manager", "Network", 2, SessionPort(*impostorInfo)});
        discovery.SendTo(answer, sender);
    });
    auto found = remote->Find("viewer-manager");
    forger.join();
    discovery.Close();
    ASSERT_TRUE(found);
    // Whichever answer came first, pairing starts at the forged address.
    TTetheringManagerInfo forged = *found;
    forged.ConnectionString = impostorInfo->ConnectionString;
    remote->manager->PairManager(forged);
    ASSERT_TRUE(PumpUntil([&] { return remote->log.pairedToRemote == 1 && viewer->log.pairedFromLocal == 1; }));
    EXPECT_EQ(remote->log.authErrorFromRemote, 0);
    EXPECT_EQ(remote->manager->PairedManagers()[0].ConnectionString, viewerInfo.ConnectionString);
    EXPECT_EQ(impostor.log.pairedFromLocal, 0);
}

// Actions from one link whose replies go unread hold no other remote's
// action up: the viewer serves its links in turn.
TEST_F(Attacks, OneLinksBacklogOfActionsHoldsNoOtherRemotesActionUp)
{
    // Shared with the action: the flood's actions still queued when the test
    // ends run after its locals are gone.
    auto floodRuns = std::make_shared<std::atomic<int>>(0);
    std::atomic<int>& floodRun = *floodRuns;
    viewer->profile->AddAction("Slow", [floodRuns] {
        ++*floodRuns;
        std::this_thread::sleep_for(5ms);  // as drawing an image might take
    });
    RawPeer flood(viewerPort);
    ASSERT_TRUE(flood.Authenticate(tavlore::test::kTestPassword));
    flood.SendSealed(PairMessage(), 1);
    ASSERT_TRUE(flood.ReadReply(1));
    flood.SendSealed(
        wire::ArgWriter(wire::MsgType::Connect).Str(kRawProfileId).Str(viewer->profile->Identifier()).Done(), 2);
    auto connected = flood.ReadReply(2);
    ASSERT_TRUE(connected);
    ASSERT_EQ(connected->UInt(0), static_cast<std::uint64_t>(wire::Status::Ok));

    remote->manager->PairManager(viewerInfo);
    ASSERT_TRUE(
        PumpUntil([&] { return !remote->log.profileDiscoveries.empty() && !viewer->log.profileDiscoveries.empty(); }));
    auto target = remote->RemoteProfile("viewer-profile");
    ASSERT_TRUE(target);
    ASSERT_TRUE(remote->profile->Connect(*target));

    std::string burst;
    for (std::uint32_t id = 3; id < 3 + 400; ++id)
        burst += flood.Sealed(ToViewerProfile(wire::MsgType::Action, "Slow"), id);
    flood.SendBytes(burst);
    ASSERT_TRUE(PumpUntil([&] { return floodRun > 0; }));
    const int before = floodRun;
    EXPECT_TRUE(remote->profile->RunRemoteAction(*target, "NextImage"));
    // Those that ran while the request was on its way count too.
    const int behind = floodRun - before;
    EXPECT_LE(behind, 8) << "the other remote's action waited behind " << behind << " of the flood's";
}

TEST_F(Attacks, ObjectAndProfileFloodsLeaveMemoryFlat)
{
    // Frames of four million small objects (59 arrays of 264 arrays of 264
    // nils, within every per-array limit), each on a link of its own.
    const std::string inner = std::string("\xdc\x01\x08") + std::string(264, '\xc0');
    std::string middle = "\xdc\x01\x08";
    for (int i = 0; i < 264; ++i)
        middle += inner;
    std::string frame{'\xdc', '\x00', static_cast<char>(2 + 59), '\x0c', '\x00'};  // [Ping, 0, ...]
    for (int i = 0; i < 59; ++i)
        frame += middle;
    ASSERT_LT(frame.size() + crypto::kTagBytes, wire::kMaxSessionFrame);
    const std::size_t before = ResidentBytes();  // the frame itself not counted
    for (int i = 0; i < 5; ++i) {
        RawPeer peer(viewerPort);
        ASSERT_TRUE(peer.Authenticate(tavlore::test::kTestPassword));
        peer.SendSealedPlain(frame);
        EXPECT_TRUE(peer.ClosedWithin(5s));
    }
    // Profile lists of 256 new profiles with the longest texts, 200 times on one link.
    RawPeer peer(viewerPort);
    ASSERT_TRUE(peer.Authenticate(tavlore::test::kTestPassword));
    const std::string longText(wire::kMaxText, 't');
    for (std::uint32_t round = 0; round < 200; ++round) {
        std::vector<wire::ProfileDesc> profiles;
        for (std::uint32_t i = 0; i < wire::kMaxProfiles; ++i) {
            char id[40];
            std::snprintf(id, sizeof id, "{%08X-0000-4000-8000-%012X}", round, i);
            profiles.push_back({id, longText, longText, longText, 2});
        }
        peer.SendSealed(wire::ArgWriter(wire::MsgType::Profiles).ProfileList(profiles).Done(), round + 1);
        ASSERT_TRUE(peer.ReadReply(round + 1));
    }
    const std::size_t grown = ResidentBytes() > before ? ResidentBytes() - before : 0;
    if (kResidentSizeTells) {
        EXPECT_LT(grown, 24u << 20) << "resident memory grew by " << (grown >> 20) << " MiB";
    }
    ExpectViewerStillWorks();
}

TEST_F(Attacks, FailedProofsSlowTheirAddressDownAndAreCappedPerAddress)
{
    // One wrong proof, then two clients that take the share and leave.
    for (int i = 0; i < 3; ++i) {
        RawPeer peer(viewerPort);
        if (i == 0) {
            EXPECT_FALSE(peer.Authenticate("NotTheCode"));
            EXPECT_TRUE(peer.ClosedWithin(3s));
        } else {
            peer.SendFrame(peer.Hello("NotTheCode", kRawPeerId));
            ASSERT_TRUE(peer.ReadHandshake());
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return viewer->log.authErrorFromLocal == 1; }));
    tavlore::test::PumpFor(100ms);  // the manager notices the two that left
    {
        RawPeer peer(viewerPort);
        const auto start = std::chrono::steady_clock::now();
        peer.SendFrame(peer.Hello("NotTheCode", kRawPeerId));
        ASSERT_TRUE(peer.ReadFrame());
        EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);  // 100 ms, doubled per failure: 400 ms
    }
    // Five wrong proofs a minute from one address are checked; then not
    // even the right code is, and the client is told why and for how long.
    // The budget in all is far larger (FailedProofsTest).
    for (int i = 0; i < 5; ++i) {
        RawPeer peer(viewerPort, "127.0.0.9");
        EXPECT_FALSE(peer.Authenticate("NotTheCode"));
    }
    RawPeer told(viewerPort, "127.0.0.9");
    told.SendFrame(told.Hello(tavlore::test::kTestPassword, kRawPeerId));
    auto refusal = told.ReadHandshake();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->Kind, wire::HandshakeKind::Refused);
    EXPECT_EQ(refusal->Reason, wire::RefusalReason::WrongCodesFromAddress);
    EXPECT_GE(refusal->RetryAfterSeconds, 50u);
    EXPECT_LE(refusal->RetryAfterSeconds, 60u);
    EXPECT_TRUE(told.ClosedWithin(3s));
    RawPeer other(viewerPort, "127.0.0.10");
    EXPECT_TRUE(other.Authenticate(tavlore::test::kTestPassword)) << "one address used up the budget in all";
}

}  // namespace
}  // namespace tethertest
