// A hostile network with clients of its own, written from docs/protocol.md:
// a fake viewer that collects proofs, lockouts, slot and search floods,
// forged answers, descriptor exhaustion and frame memory. Under each attack a
// legitimate remote on another address (a new manager on 127.0.0.1 per try)
// must still pair in at least 95% of tries and within 2 s of its search
// ending. The attackers use other loopback addresses (127.0.x.y).

#include <cstdio>
#include <deque>
#include <map>
#include <thread>

#include "PeerProcess.h"
#include "RawPeer.h"
#include "RawSocket.h"
#include "TestSystem.h"
#include "TetherFixture.h"

namespace tethertest {
namespace {

using tavlore::test::PumpFor;
using tavlore::test::RawSocket;
using tavlore::test::ResidentBytes;
using Clock = std::chrono::steady_clock;

// Under the sanitizers everything runs several times slower, and the
// resident size tells nothing (shadow memory, quarantine).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr auto kPairingLimit = kSanitized ? 6s : 2s;  // from the end of the search

std::string Address(int third, int fourth)
{
    char address[20];
    std::snprintf(address, sizeof address, "127.0.%d.%d", third, fourth);
    return address;
}

// A non-blocking socket of `type` bound to address:port (port 0: any), with
// SO_REUSEADDR; not Valid() when it cannot be had.
RawSocket BoundSocket(RawSocket::Type type, const std::string& address, std::uint16_t port = 0)
{
    return RawSocket::Bound(type, address, port, true, true);
}

// A manager identifier made from a number.
std::string IdentifierOf(unsigned number)
{
    char id[40];
    std::snprintf(id, sizeof id, "{0A0B0C0D-0000-4000-8000-%012X}", number);
    return id;
}

// A fake viewer: it answers every search with `identifier` from each of its
// addresses, each with a session listener of its own. A session gets a share
// and, after the client's proof, Auth failed (Refuse); or nothing at all
// (Tarpit). It counts the proofs it was sent: each would let it test one
// guess of the code offline.
class FakeViewer {
public:
    enum class Session { Refuse, Tarpit };

    FakeViewer(std::uint16_t portBase, std::string identifier, std::string text, std::vector<std::string> addresses,
               Session mode)
        : identifier_(std::move(identifier)), text_(std::move(text)), addresses_(addresses), mode_(mode)
    {
        for (int i = 0; i < 20 && !discovery_.Valid(); ++i)  // a free discovery port, where the searches arrive
            discovery_ = BoundSocket(RawSocket::Type::Datagram, "127.0.0.1", static_cast<std::uint16_t>(portBase + i));
        if (!discovery_.Valid())
            throw std::runtime_error("fake viewer: no free discovery port");
        for (const auto& address : addresses) {
            Place place;
            place.answerFrom = BoundSocket(RawSocket::Type::Datagram, address);
            place.listener = BoundSocket(RawSocket::Type::Stream, address);
            if (!place.answerFrom.Valid() || !place.listener.Valid() || !place.listener.Listen(64))
                throw std::runtime_error("fake viewer: cannot listen on " + address);
            place.sessionPort = place.listener.LocalPort();
            places_.push_back(std::move(place));
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~FakeViewer()
    {
        stop_ = true;
        thread_.join();
    }
    int Proofs() const { return proofs_; }
    int Sessions() const { return accepted_; }
    // "address:port" of the session listener of the address at `index`.
    std::string SessionAddress(std::size_t index) const
    {
        return addresses_[index] + ":" + std::to_string(places_[index].sessionPort);
    }

private:
    struct Place {
        RawSocket answerFrom;
        RawSocket listener;
        std::uint16_t sessionPort = 0;
    };
    struct Connection {
        RawSocket socket;
        std::string received;
    };

    void Run()
    {
        const auto end = Clock::now() + 120s;  // bounded
        std::vector<Connection> sessions;
        while (!stop_ && Clock::now() < end) {
            std::vector<const RawSocket*> watched{&discovery_};
            for (const auto& place : places_)
                watched.push_back(&place.listener);
            for (const auto& session : sessions)
                watched.push_back(&session.socket);
            std::vector<bool> ready(watched.size(), false);
            for (const std::size_t i : RawSocket::Readable(watched, 20ms))
                ready[i] = true;
            if (ready[0])
                AnswerSearch();
            for (std::size_t i = 0; i < places_.size(); ++i)
                if (ready[1 + i]) {
                    if (RawSocket accepted = places_[i].listener.Accept(); accepted.Valid()) {
                        sessions.push_back({std::move(accepted), {}});
                        ++accepted_;
                    }
                }
            // The sessions watched are the first ones; those accepted just now come after them.
            const std::size_t first = 1 + places_.size();
            std::vector<bool> ended(sessions.size(), false);
            for (std::size_t i = first; i < ready.size(); ++i)
                ended[i - first] = ready[i] && !OnSession(sessions[i - first]);
            std::size_t at = 0;
            std::erase_if(sessions, [&](const Connection&) { return ended[at++]; });
        }
    }

    void AnswerSearch()
    {
        char buffer[600];
        tavlore::test::Endpoint sender;
        const long n = discovery_.ReceiveFrom(buffer, sizeof buffer, &sender);
        auto search = wire::DecodeDatagram(buffer, static_cast<std::size_t>(std::max(n, 0L)));
        if (!search || search->Kind != wire::DatagramKind::Search)
            return;
        for (auto& place : places_) {
            const std::string answer = wire::EncodeAnswer(
                {search->Search.SearchId, identifier_, "viewer", text_, "Network", 2, place.sessionPort});
            place.answerFrom.SendTo(answer, sender);
        }
    }

    // False when the session ends.
    bool OnSession(Connection& session)
    {
        std::string& received = session.received;
        char buffer[1024];
        const long n = session.socket.Receive(buffer, sizeof buffer);
        if (n <= 0)
            return false;
        if (mode_ == Session::Tarpit)
            return true;
        received.append(buffer, static_cast<std::size_t>(n));
        while (received.size() >= 4) {
            const std::size_t length =
                (std::size_t{static_cast<unsigned char>(received[2])} << 8) | static_cast<unsigned char>(received[3]);
            if (received.size() < 4 + length)
                return true;
            auto frame = wire::DecodeHandshake(received.data() + 4, length);
            received.erase(0, 4 + length);
            if (!frame)
                return false;
            if (frame->Kind == wire::HandshakeKind::Hello) {
                wire::Share share{};
                crypto_core_ristretto255_random(share.data());
                (void)session.socket.Send(RawPeer::Framed(wire::EncodeShare(share, identifier_)));
            } else if (frame->Kind == wire::HandshakeKind::Proof) {
                ++proofs_;
                (void)session.socket.Send(RawPeer::Framed(wire::EncodeAuthFailed()));
                return false;
            }
        }
        return true;
    }

    std::string identifier_;
    std::string text_;
    std::vector<std::string> addresses_;
    Session mode_;
    RawSocket discovery_;
    std::vector<Place> places_;
    std::atomic<int> proofs_{0};
    std::atomic<int> accepted_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Runs `work` on a thread of its own until the object goes; `work` is given
// the stop flag and must return soon after it is set (and bound itself).
class Attacker {
public:
    explicit Attacker(std::function<void(const std::atomic<bool>& stop)> work)
        : thread_([this, work = std::move(work)] { work(stop_); })
    {
    }
    ~Attacker()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Figure {
    int tries = 0;
    int paired = 0;
    long long slowestMs = 0;
};

class HostileNetwork : public TwoManagers {
protected:
    void SetUp() override
    {
        TwoManagers::SetUp();
        auto found = remote->Find("viewer-manager");
        ASSERT_TRUE(found);
        viewerPort = SessionPort(*found);
    }

    // `tries` legitimate remotes, one after the other, each a new manager on
    // 127.0.0.1 (given the addresses where managers were paired before): each
    // searches and pairs with the manager of that text. Prints the figure.
    // `lostRace`, when given, is the forged address that the search's answer names.
    Figure PairLegitimately(const char* attack, int tries, const std::string& text = "viewer-manager",
                            const std::map<std::string, std::string>& pairedBefore = {},
                            const std::string& lostRace = "")
    {
        Figure figure;
        for (int i = 0; i < tries; ++i) {
            ++figure.tries;
            Side legit(settings, "legit-remote", "legit-profile", true);
            for (const auto& [identifier, address] : pairedBefore)
                legit.manager->RememberPairedAddress(identifier, address);
            legit.Enable();
            auto found = legit.Find(text);
            const auto searchEnded = Clock::now();
            if (!found) {
                figure.slowestMs = std::max<long long>(figure.slowestMs, 99999);
                std::printf(
                    "[ try %2d   ] %s: the search found no manager \"%s\" (%zu answered)\n", i + 1, attack,
                    text.c_str(),
                    legit.log.managerSearches.empty() ? std::size_t{0} : legit.log.managerSearches.back().size());
                continue;
            }
            if (!lostRace.empty())
                found->ConnectionString = lostRace;
            legit.manager->PairManager(*found);
            // Ends early when the pairing failed.
            PumpUntil(
                [&] {
                    return legit.log.pairedToRemote > 0 || legit.log.authErrorFromRemote > 0 ||
                           !legit.log.errors.empty();
                },
                kPairingLimit + 2s);
            const bool paired = legit.log.pairedToRemote > 0;
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - searchEnded);
            figure.slowestMs = std::max<long long>(figure.slowestMs, paired ? took.count() : 99999);
            if (paired && took <= kPairingLimit)
                ++figure.paired;
            else
                std::printf("[ try %2d   ] %s: %s after %lld ms\n", i + 1, attack,
                            paired                          ? "paired late"
                            : legit.log.authErrorFromRemote ? "the code was refused"
                            : legit.log.errors.empty()      ? "no outcome"
                                                            : legit.log.errors.front().c_str(),
                            static_cast<long long>(took.count()));
        }
        std::printf(
            "[ figure   ] %s: %d of %d paired within %lld ms of the search's end, slowest %lld ms\n", attack,
            figure.paired, figure.tries,
            static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(kPairingLimit).count()),
            figure.slowestMs);
        return figure;
    }

    static void ExpectGoal(const Figure& figure)
    {
        EXPECT_GE(figure.paired * 100, figure.tries * 95)
            << "a legitimate remote paired in " << figure.paired << " of " << figure.tries << " tries";
    }

    // The discovery port of the viewer's manager: the one whose answer carries its identifier.
    std::uint16_t ViewerDiscoveryPort()
    {
        RawSocket searcher = BoundSocket(RawSocket::Type::Datagram, "127.0.0.1");
        const std::string search = wire::EncodeSearch({7, kRawPeerId});
        for (int i = 0; i < 20; ++i)
            searcher.SendTo(search, {"127.0.0.1", static_cast<std::uint16_t>(settings.PortBase + i)});
        std::uint16_t port = 0;
        const auto end = Clock::now() + 2s;
        while (port == 0 && Clock::now() < end) {
            if (!searcher.WaitReadable(100ms))
                continue;
            char buffer[600];
            tavlore::test::Endpoint sender;
            const long n = searcher.ReceiveFrom(buffer, sizeof buffer, &sender);
            auto answer = wire::DecodeDatagram(buffer, static_cast<std::size_t>(std::max(n, 0L)));
            if (answer && answer->Kind == wire::DatagramKind::Answer &&
                answer->Answer.ManagerIdentifier == viewer->manager->Identifier())
                port = sender.port;
        }
        return port;
    }

    // Authenticated raw links to `port` from `addresses` × `perAddress`, each
    // with an identifier of its own; stops at the first that fails.
    std::vector<std::unique_ptr<RawPeer>> AuthenticatedLinks(std::uint16_t port, int addresses, int perAddress,
                                                             const std::string& code)
    {
        std::vector<std::unique_ptr<RawPeer>> links;
        for (int a = 0; a < addresses; ++a)
            for (int i = 0; i < perAddress; ++i) {
                try {
                    auto peer = std::make_unique<RawPeer>(port, Address(7, 1 + a).c_str());
                    if (!peer->Authenticate(code, IdentifierOf(static_cast<unsigned>(a * 1000 + i))))
                        return links;
                    links.push_back(std::move(peer));
                } catch (const std::exception&) {
                    return links;
                }
            }
        return links;
    }

    std::uint16_t viewerPort = 0;
};

// Under Wine every UDP datagram from a loopback socket leaves from
// 127.0.0.1, whatever address the socket is bound to.
constexpr const char* kWineUdpSource =
    "Wine sends every UDP datagram from 127.0.0.1, so forged answers and searches cannot come from other addresses";

TEST_F(HostileNetwork, FakeViewerGetsAtMostTwoProofsPerConnectAndTenAMinute)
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
    EXPECT_LE(proofsAfter.front(), 2) << "one Connect sent proofs to more than two addresses";
    EXPECT_LE(proofsAfter.back(), 10) << "more than ten unconfirmed proofs within a minute";
    EXPECT_EQ(victim.log.pairedToRemote, 0);
    // The remote said why it stopped; the refusals before still reached the
    // authentication-error event (the remote asks for the code again).
    EXPECT_GE(victim.log.authErrorFromRemote, 1);
    ASSERT_FALSE(victim.log.errors.empty());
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
    // An address that never proved the code stays locked out meanwhile.
    RawPeer stranger(viewerPort, Address(3, 50).c_str());
    EXPECT_FALSE(stranger.Authenticate(tavlore::test::kTestPassword));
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
        if (!share)
            continue;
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
    EXPECT_LE(ratio, 3.0) << "answers exceed searches in bytes by more than 3 times";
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
