// A hostile network with clients of its own, written from docs/protocol.md:
// a fake viewer that collects proofs, lockouts, slot and search floods,
// forged answers, descriptor exhaustion and frame memory. Under each attack a
// legitimate remote on another address (a new manager on 127.0.0.1 per try)
// must still pair in at least 95% of tries and within 2 s of its search
// ending. The attackers use other loopback addresses (127.0.x.y).

#include "HostileNetwork.h"

namespace tethertest {
namespace {

TEST_F(HostileNetwork, FakeViewerGetsAtMostFourProofsPerConnectAndTenAMinute)
{
    if (tavlore::test::UnderWine())
        GTEST_SKIP() << kWineUdpSource;
    // Twenty forged addresses answer for one identifier; each takes a proof
    // and refuses it.
    std::vector<std::string> addresses;
    for (int i = 1; i <= 20; ++i)
        addresses.push_back(Address(2, i));
    const std::string fakeId = IdentifierOf(0xFA4E);
    FakeViewer fake(settings.PortBase, fakeId, "fake-viewer", addresses, FakeViewer::Session::Refuse);
    Side victim(settings, "victim-remote", "victim-profile", true);
    victim.Enable();
    auto found = victim.Find("fake-viewer");
    ASSERT_TRUE(found);
    // Eight Connect presses, each after the last one's outcome.
    std::vector<int> proofsAfter;
    for (int press = 0; press < 8; ++press) {
        const int reported = victim.log.authErrorFromRemote + static_cast<int>(victim.log.errors.size());
        victim.manager->PairManager(*found);
        ASSERT_TRUE(PumpUntil(
            [&] { return victim.log.authErrorFromRemote + static_cast<int>(victim.log.errors.size()) > reported; },
            15s))
            << "press " << press << " ended without a word";
        PumpFor(20ms);
        proofsAfter.push_back(fake.Proofs());
    }
    std::printf("[ figure   ] fake viewer: %d proofs after the first Connect, %d after eight\n", proofsAfter.front(),
                proofsAfter.back());
    EXPECT_LE(proofsAfter.front(), 4) << "one Connect sent proofs to more than four addresses";
    EXPECT_LE(proofsAfter.back(), 10) << "more than ten unconfirmed proofs within a minute";
    EXPECT_EQ(victim.log.pairedToRemote, 0);
    // Many addresses refused: no wrong code, but more than one device
    // answering in that name; then the remote said why it stopped.
    EXPECT_EQ(victim.log.authErrorFromRemote, 0);
    ASSERT_FALSE(victim.log.errors.empty());
    EXPECT_NE(victim.log.errors.front().find("more than one device"), std::string::npos) << victim.log.errors.front();
    EXPECT_NE(victim.log.errors.back().find("unconfirmed"), std::string::npos) << victim.log.errors.back();
}

TEST_F(HostileNetwork, WrongProofsFromOtherAddressesLockNoRemoteThatProvedTheCodeOut)
{
    // The legitimate remote's address proved the code before.
    ASSERT_GE(PairLegitimately("lockout, before the attack", 1).paired, 1);
    // Ten wrong proofs within a few milliseconds, from ten addresses.
    {
        std::vector<std::unique_ptr<RawPeer>> guessers;
        std::vector<wire::HandshakeFrame> shares;
        for (int i = 0; i < 10; ++i) {
            guessers.push_back(std::make_unique<RawPeer>(viewerPort, Address(3, 1 + i).c_str()));
            guessers.back()->SendFrame(guessers.back()->Hello("NotTheCode", IdentifierOf(100 + i)));
        }
        for (auto& guesser : guessers) {
            auto share = guesser->ReadHandshake();
            ASSERT_TRUE(share);
            shares.push_back(*share);
        }
        for (std::size_t i = 0; i < guessers.size(); ++i)
            guessers[i]->SendFrame(wire::EncodeProof(*guessers[i]->OnShare(shares[i])));
        for (auto& guesser : guessers)
            EXPECT_TRUE(guesser->ClosedWithin(3s));
    }
    ExpectGoal(PairLegitimately("lockout", 20));
    // Ten wrong proofs are far from the budget in all: an address that
    // never proved the code pairs meanwhile.
    RawPeer stranger(viewerPort, Address(3, 50).c_str());
    EXPECT_TRUE(stranger.Authenticate(tavlore::test::kTestPassword));
    // One address has a budget of its own: a few wrong proofs a minute,
    // while the budget in all has room (on a viewer that saw no others).
    Side fresh(settings, "fresh-viewer", "fresh-profile", false);
    fresh.Enable();
    auto freshInfo = remote->Find("fresh-viewer");
    ASSERT_TRUE(freshInfo);
    int checked = 0;
    for (int i = 0; i < 8; ++i) {
        RawPeer guesser(SessionPort(*freshInfo), Address(3, 60).c_str());
        guesser.SendFrame(guesser.Hello("NotTheCode", kRawPeerId));
        auto share = guesser.ReadHandshake();
        if (!share || share->Kind != wire::HandshakeKind::Share)
            continue;  // refused: this address used up its proofs
        guesser.SendFrame(wire::EncodeProof(*guesser.OnShare(*share)));
        auto answer = guesser.ReadHandshake();
        checked += answer && answer->Kind == wire::HandshakeKind::AuthFailed ? 1 : 0;
    }
    EXPECT_LE(checked, 5) << "one address had " << checked << " wrong proofs checked within a minute";
    RawPeer other(SessionPort(*freshInfo), Address(3, 61).c_str());
    EXPECT_TRUE(other.Authenticate(tavlore::test::kTestPassword)) << "one address used up the budget in all";
}

TEST_F(HostileNetwork, SilentConnectionsFromTwoHundredAddressesTakeNoSlotFromARemote)
{
    // About 1,600 silent connections a second, from 200 addresses in turn, at
    // most 400 open at once. Under Wine, whose one server process carries
    // every socket call of every program, about 200 a second: as many are
    // open at once, but they come slower.
    const int burst = tavlore::test::UnderWine() ? 2 : 16;
    Attacker flood([&](const std::atomic<bool>& stop) {
        std::deque<RawSocket> open;
        const tavlore::test::Endpoint target{"127.0.0.1", viewerPort};
        const auto end = Clock::now() + 60s;
        for (int i = 0; !stop && Clock::now() < end; ++i) {
            RawSocket socket = BoundSocket(RawSocket::Type::Stream, Address(4, 1 + i % 200));
            if (socket.Valid()) {
                (void)socket.Connect(target);
                open.push_back(std::move(socket));
            }
            while (open.size() > 400)
                open.pop_front();
            if (i % burst == burst - 1)
                std::this_thread::sleep_for(10ms);
        }
    });
    ExpectGoal(PairLegitimately("handshake slots", 20));
}

TEST_F(HostileNetwork, AConnectionClosedByTheCapIsNoFailureOfItsAddress)
{
    // Five hellos from one address, each taking its share: the fifth closes
    // one of the first four (at most four per address), as does the sixth.
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 6; ++i) {
        peers.push_back(std::make_unique<RawPeer>(viewerPort, "127.0.4.250"));
        const auto start = Clock::now();
        peers.back()->SendFrame(peers.back()->Hello("NotTheCode", kRawPeerId));
        ASSERT_TRUE(peers.back()->ReadHandshake());
        const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        EXPECT_LT(delay, 90ms) << "share " << i + 1 << " came " << delay.count()
                               << " ms late: connections closed by the cap counted as failures";
    }
}

TEST_F(HostileNetwork, SearchFloodFromTwoHundredFiftySourcesLeavesASearchAnswered)
{
    if (tavlore::test::UnderWine())
        GTEST_SKIP() << kWineUdpSource;
    const std::uint16_t port = ViewerDiscoveryPort();
    ASSERT_NE(port, 0);
    std::atomic<std::size_t> searchBytes{0}, answerBytes{0};
    Attacker flood([&](const std::atomic<bool>& stop) {
        std::vector<RawSocket> sources;
        for (int i = 1; i <= 250; ++i)
            if (RawSocket source = BoundSocket(RawSocket::Type::Datagram, Address(5, i)); source.Valid())
                sources.push_back(std::move(source));
        if (sources.empty())
            return;
        const tavlore::test::Endpoint to{"127.0.0.1", port};
        const auto end = Clock::now() + 60s;
        char buffer[600];
        // 50 searches every 10 ms: 5,000 a second.
        for (std::uint32_t i = 0; !stop && Clock::now() < end; ++i) {
            const std::string search = wire::EncodeSearch({0x80000000u + i, IdentifierOf(i % 250)});
            if (sources[i % sources.size()].SendTo(search, to) > 0)
                searchBytes += search.size();
            if (i % 50 == 49) {
                for (auto& source : sources)
                    for (long n; (n = source.Receive(buffer, sizeof buffer)) > 0;)
                        answerBytes += static_cast<std::size_t>(n);
                std::this_thread::sleep_for(10ms);
            }
        }
    });
    const Figure figure = PairLegitimately("search flood", 20);
    const double ratio = searchBytes ? static_cast<double>(answerBytes) / static_cast<double>(searchBytes) : 0.0;
    std::printf("[ figure   ] search flood: %zu bytes of searches, %zu of answers (%.2f times)\n", searchBytes.load(),
                answerBytes.load(), ratio);
    ExpectGoal(figure);
    EXPECT_LE(ratio, 4.0) << "answers exceed searches in bytes by more than 4 times";
}

TEST_F(HostileNetwork, ForgedAnswersRacingTheRealOneHoldNoPairingUp)
{
    if (tavlore::test::UnderWine())
        GTEST_SKIP() << kWineUdpSource;
    // A forged answer from a silent address races the real one and wins
    // (the search's answer names it): a failed address may not hold the
    // Connect past 2 s.
    {
        FakeViewer forger(settings.PortBase, viewer->manager->Identifier(), "viewer-manager", {Address(6, 1)},
                          FakeViewer::Session::Tarpit);
        ExpectGoal(PairLegitimately("forged answer racing, first pairing", 10, "viewer-manager", {},
                                    forger.SessionAddress(0)));
    }
    // Once paired, the address where that happened goes first, however many
    // forged answers race it.
    std::map<std::string, std::string> pairedBefore;
    {
        Side once(settings, "legit-remote", "legit-profile", true);
        once.Enable();
        auto found = once.Find("viewer-manager");
        ASSERT_TRUE(found);
        once.manager->PairManager(*found);
        ASSERT_TRUE(PumpUntil([&] { return once.log.pairedToRemote > 0; }));
        pairedBefore = once.manager->PairedAddresses();
        ASSERT_EQ(pairedBefore.count(viewer->manager->Identifier()), 1u);
    }
    FakeViewer forger(settings.PortBase, viewer->manager->Identifier(), "viewer-manager",
                      {Address(6, 2), Address(6, 3), Address(6, 4)}, FakeViewer::Session::Tarpit);
    ExpectGoal(PairLegitimately("forged answers racing, paired before", 10, "viewer-manager", pairedBefore,
                                forger.SessionAddress(0)));
    EXPECT_EQ(forger.Sessions(), 0) << "a forged address was tried before the one paired at";
}

TEST_F(HostileNetwork, TooManyAuthenticatedLinksNeitherSpinNorLockARemoteOut)
{
    // A viewer in a process of its own with few descriptors; peers that know
    // the code open far more links than it may hold.
    if (!tavlore::test::ChildProcess::kCanLimitOpenFiles)
        GTEST_SKIP() << "this system has no limit of open descriptors that a test can lower for one process";
    constexpr unsigned kDescriptors = 160;
    PeerProcess peer(settings, kDescriptors);
    ASSERT_TRUE(peer.Ready());
    auto found = remote->Find("peer-viewer");
    ASSERT_TRUE(found);
    auto links = AuthenticatedLinks(SessionPort(*found), 10, 25, tavlore::test::kTestPassword);
    std::printf("[ figure   ] descriptors: %zu links authenticated\n", links.size());
    // The attacker keeps them alive (the peer's keepalive would end them).
    Attacker keepAlive([&](const std::atomic<bool>& stop) {
        const auto end = Clock::now() + 60s;
        for (std::uint32_t round = 0; !stop && Clock::now() < end; ++round) {
            if (round % 100 == 0)
                for (auto& link : links)
                    link->SendSealed(wire::ArgWriter(wire::MsgType::Ping).Done(), 0);
            std::this_thread::sleep_for(20ms);
        }
    });
    // A few more connections wait in the accept queue meanwhile.
    std::vector<std::unique_ptr<RawPeer>> waiting;
    for (int i = 0; i < 20; ++i)
        waiting.push_back(std::make_unique<RawPeer>(SessionPort(*found), Address(7, 100).c_str()));
    const auto cpuBefore = peer.CpuTime();
    const auto start = Clock::now();
    std::this_thread::sleep_for(1s);
    const auto cpu = peer.CpuTime() - cpuBefore;
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::printf("[ figure   ] descriptors: the viewer used %lld ms of processor in %lld ms\n",
                static_cast<long long>(cpu.count()), static_cast<long long>(wall.count()));
    ExpectGoal(PairLegitimately("too many open files", 5, "peer-viewer"));
    EXPECT_LT(cpu.count() * 5, wall.count()) << "the viewer spins on failed accepts";
}

TEST_F(HostileNetwork, AnnouncedFramesTakeMemoryOnlyAsTheirBytesArrive)
{
    const std::size_t before = ResidentBytes();
    // 100 links each announce a frame of nearly 4 MiB and send one byte.
    auto links = AuthenticatedLinks(viewerPort, 10, 10, tavlore::test::kTestPassword);
    ASSERT_EQ(links.size(), 100u);
    const std::uint32_t announced = static_cast<std::uint32_t>(wire::kMaxSessionFrame) - 1;
    const std::string header{static_cast<char>(announced >> 24), static_cast<char>(announced >> 16),
                             static_cast<char>(announced >> 8), static_cast<char>(announced), 'x'};
    for (auto& link : links)
        link->SendBytes(header);
    PumpFor(300ms);
    const std::size_t announcedGrowth = ResidentBytes() > before ? ResidentBytes() - before : 0;
    // Then 40 of them send 3 MiB more each (1 MiB under the sanitizers,
    // whose copies are slow): the bytes held for unfinished frames are
    // capped in all.
    const std::string chunk(kSanitized ? 1u << 20 : 3u << 20, 'y');
    for (std::size_t i = 0; i < 40; ++i)
        links[i]->SendBytes(chunk);
    // Until the viewer has read it all or reads no more (bounded). Where the
    // system cannot tell what is unread, the viewer gets a fixed while.
    std::size_t lastUnread = 0;
    auto lastChange = Clock::now();
    const bool unreadKnown = links.front()->Unread().has_value();
    PumpUntil(
        [&] {
            if (!unreadKnown)
                return Clock::now() - lastChange > 3s;
            std::size_t unread = 0;
            for (const auto& link : links)
                unread += *link->Unread();
            if (unread != lastUnread) {
                lastUnread = unread;
                lastChange = Clock::now();
            }
            return unread == 0 || Clock::now() - lastChange > 1s;
        },
        30s);
    const std::size_t sentGrowth = ResidentBytes() > before ? ResidentBytes() - before : 0;
    std::printf("[ figure   ] frame memory: +%zu MiB after 100 announced frames, +%zu MiB after %zu MiB of them\n",
                announcedGrowth >> 20, sentGrowth >> 20, (40 * chunk.size()) >> 20);
    if (!kSanitized) {
        EXPECT_LT(announcedGrowth, 24u << 20) << "announced frames took memory before their bytes came";
        // 32 MiB held at most, plus what the allocator keeps of the buffers
        // of the links closed on the way.
        EXPECT_LT(sentGrowth, 128u << 20) << "unfinished frames are not capped in all";
    } else {
        // The sanitizers' copies are slow: the tries begin once the viewer
        // answers searches again (bounded).
        for (int i = 0; i < 60 && !remote->Find("viewer-manager"); ++i) {
        }
    }
    ExpectGoal(PairLegitimately("frame memory", 10));
}

}  // namespace
}  // namespace tethertest
