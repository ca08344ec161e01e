// A first pairing under attack: junk proofs from a few addresses must not
// block a remote that never paired, and while the viewer takes no first
// pairings (its code is off its screen) a stranger is refused before any
// proof, so nothing from the network can use up its budget.

#include "HostileNetwork.h"

namespace tethertest {
namespace {

// Junk proofs: from each of `addresses` in turn, every 10 ms, a Hello and 32
// arbitrary bytes as the proof; no code needed. Each connection is kept open
// a while, so the viewer reads what it was sent.
Attacker JunkProofs(std::uint16_t port, std::vector<std::string> addresses)
{
    return Attacker([port, addresses](const std::atomic<bool>& stop) {
        std::vector<std::string> hellos;
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            RawPeer maker(port);
            hellos.push_back(RawPeer::Framed(maker.Hello("JunkJunkJunk", IdentifierOf(0x7000 + unsigned(i)))));
        }
        std::deque<RawSocket> open;
        const auto end = Clock::now() + 120s;  // bounded
        while (!stop && Clock::now() < end) {
            for (std::size_t i = 0; i < addresses.size(); ++i) {
                RawSocket socket = RawSocket::Bound(RawSocket::Type::Stream, addresses[i]);
                if (!socket.Valid() || !socket.Connect({"127.0.0.1", port}))
                    continue;
                wire::Proof junk{};
                randombytes_buf(junk.data(), junk.size());
                (void)socket.Send(hellos[i] + RawPeer::Framed(wire::EncodeProof(junk)));
                socket.SetNonBlocking(true);
                open.push_back(std::move(socket));
            }
            while (open.size() > 8 * addresses.size())
                open.pop_front();
            std::this_thread::sleep_for(10ms);
        }
    });
}

class FirstPairing : public HostileNetwork {
protected:
    // One remote that never paired presses Connect (search, then pair) until
    // it has paired or `limit` has passed; the time it took, or none.
    std::optional<std::chrono::milliseconds> PairsWithin(std::chrono::milliseconds limit, int& connects)
    {
        Side legit(settings, "first-time-remote", "first-time-profile", true);
        legit.Enable();
        const auto start = Clock::now();
        while (Clock::now() - start < limit) {
            ++connects;
            auto found = legit.Find("viewer-manager");
            if (!found)
                continue;
            const std::size_t ended = legit.log.errors.size() + std::size_t(legit.log.authErrorFromRemote);
            legit.manager->PairManager(*found);
            PumpUntil(
                [&] {
                    return legit.log.pairedToRemote > 0 ||
                           legit.log.errors.size() + std::size_t(legit.log.authErrorFromRemote) > ended;
                },
                6s);
            if (legit.log.pairedToRemote > 0)
                return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            PumpFor(200ms);
        }
        return std::nullopt;
    }
};

TEST_F(FirstPairing, JunkProofsFromAFewAddressesBlockNoFirstPairing)
{
    struct Case {
        int addresses;
        std::chrono::milliseconds limit;
    };
    for (const Case& attack : {Case{2, 10s}, Case{20, 60s}}) {
        std::vector<std::string> addresses;
        for (int i = 1; i <= attack.addresses; ++i)
            addresses.push_back(Address(20 + attack.addresses, i));
        Attacker junk = JunkProofs(viewerPort, addresses);
        PumpFor(1s);  // the budgets the attack can use up are used up
        int connects = 0;
        const auto took = PairsWithin(attack.limit, connects);
        std::printf("[ figure   ] junk proofs from %d addresses every 10 ms: %s after %lld ms, %d Connects\n",
                    attack.addresses, took ? "a first-time remote paired" : "no first-time remote paired",
                    static_cast<long long>(took ? took->count() : attack.limit.count()), connects);
        EXPECT_TRUE(took) << "junk proofs from " << attack.addresses << " addresses blocked a first pairing for "
                          << attack.limit.count() << " ms";
    }
}

TEST_F(FirstPairing, WhileTheCodeIsOffTheScreenAStrangerIsRefusedBeforeAnyProof)
{
    viewer->manager->SetTakesFirstPairings(false);
    // A remote that never paired is told why, and nothing was checked.
    {
        Side first(settings, "first-time-remote", "first-time-profile", true);
        first.Enable();
        auto found = first.Find("viewer-manager");
        ASSERT_TRUE(found);
        first.manager->PairManager(*found);
        ASSERT_TRUE(PumpUntil([&] { return !first.log.pairingFailures.empty(); }, 5s));
        EXPECT_EQ(first.log.pairingFailures.front().Reason, TPairingFailure::TReason::FirstPairingsClosed);
        ASSERT_FALSE(first.log.errors.empty());
        EXPECT_NE(first.log.errors.front().find("no first pairing"), std::string::npos) << first.log.errors.front();
        EXPECT_EQ(first.log.authErrorFromRemote, 0);
    }
    // Strangers get no share, so no proof of theirs is checked or counted.
    for (int i = 0; i < 20; ++i) {
        RawPeer stranger(viewerPort, Address(40, 1 + i % 2).c_str());
        stranger.SendFrame(stranger.Hello("NotTheCode", kRawPeerId));
        auto refusal = stranger.ReadHandshake();
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->Kind, wire::HandshakeKind::Refused);
        EXPECT_EQ(refusal->Reason, wire::RefusalReason::FirstPairingsClosed);
    }
    PumpFor(100ms);
    EXPECT_EQ(viewer->log.authErrorFromLocal, 0);
    // With the code on the screen, a first pairing; with it off again, the
    // address that proved the code goes on pairing.
    viewer->manager->SetTakesFirstPairings(true);
    ASSERT_EQ(PairLegitimately("first pairings open", 1).paired, 1);
    viewer->manager->SetTakesFirstPairings(false);
    ExpectGoal(PairLegitimately("first pairings closed, paired before", 3));
}

TEST_F(FirstPairing, ForgedAnswersMakeNoRightCodeLookWrong)
{
    if (tavlore::test::UnderWine())
        GTEST_SKIP() << kWineUdpSource;
    // Two addresses answer every search in the viewer's name, the first
    // answer names one of them, and each refuses every proof.
    FakeViewer forger(settings.PortBase, viewer->manager->Identifier(), "viewer-manager",
                      {Address(41, 1), Address(41, 2)}, FakeViewer::Session::Refuse);
    int paired = 0, wrongCode = 0, mostGuesses = 0, connects = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        Side legit(settings, "first-time-remote", "first-time-profile", true);
        legit.Enable();
        for (int press = 0; press < 2 && legit.log.pairedToRemote == 0; ++press) {
            ++connects;
            auto found = legit.Find("viewer-manager");
            if (!found)
                continue;
            found->ConnectionString = forger.SessionAddress(0);
            const int proofsBefore = forger.Proofs();
            const std::size_t ended = legit.log.pairingFailures.size() + std::size_t(legit.log.authErrorFromRemote);
            legit.manager->PairManager(*found);
            PumpUntil(
                [&] {
                    return legit.log.pairedToRemote > 0 ||
                           legit.log.pairingFailures.size() + std::size_t(legit.log.authErrorFromRemote) > ended;
                },
                6s);
            PumpFor(50ms);
            mostGuesses = std::max(mostGuesses, forger.Proofs() - proofsBefore);
        }
        paired += legit.log.pairedToRemote > 0 ? 1 : 0;
        wrongCode += legit.log.authErrorFromRemote;
    }
    std::printf(
        "[ figure   ] two forged answers: %d of 10 first pairings within two Connects (%d Connects), "
        "at most %d guesses for the forger in one Connect, the right code called wrong %d times\n",
        paired, connects, mostGuesses, wrongCode);
    EXPECT_GE(paired, 9);
    EXPECT_LE(mostGuesses, 4);
    EXPECT_EQ(wrongCode, 0) << "the person was told that the right code was wrong";
}

TEST_F(FirstPairing, OnlyForgersAnsweringIsNoWrongCode)
{
    if (tavlore::test::UnderWine())
        GTEST_SKIP() << kWineUdpSource;
    // No real manager of that identifier: two forgers answer and refuse.
    FakeViewer forger(settings.PortBase, IdentifierOf(0xF0F0), "lonely-viewer", {Address(42, 1), Address(42, 2)},
                      FakeViewer::Session::Refuse);
    Side legit(settings, "first-time-remote", "first-time-profile", true);
    legit.Enable();
    auto found = legit.Find("lonely-viewer");
    ASSERT_TRUE(found);
    legit.manager->PairManager(*found);
    ASSERT_TRUE(PumpUntil([&] { return !legit.log.pairingFailures.empty(); }, 6s));
    EXPECT_EQ(legit.log.pairingFailures.front().Reason, TPairingFailure::TReason::SeveralAnswer);
    EXPECT_EQ(legit.log.authErrorFromRemote, 0);
    ASSERT_FALSE(legit.log.errors.empty());
    EXPECT_NE(legit.log.errors.front().find("more than one device"), std::string::npos) << legit.log.errors.front();
}

}  // namespace
}  // namespace tethertest
