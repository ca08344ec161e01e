#pragma once

// What the attack tests on a hostile network share: clients of their own,
// written from docs/protocol.md (a fake viewer, an attacker thread), and a
// fixture whose legitimate remotes, each a new manager on 127.0.0.1, search
// and pair under an attack. The attackers use other loopback addresses
// (127.0.x.y).

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <thread>

#include "PeerProcess.h"
#include "RawPeer.h"
#include "RawSocket.h"
#include "TestSystem.h"
#include "TetherFixture.h"

namespace tethertest {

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

inline std::string Address(int third, int fourth)
{
    return "127.0." + std::to_string(third) + "." + std::to_string(fourth);
}

// A non-blocking socket of `type` bound to address:port (port 0: any), with
// SO_REUSEADDR; not Valid() when it cannot be had.
inline RawSocket BoundSocket(RawSocket::Type type, const std::string& address, std::uint16_t port = 0)
{
    return RawSocket::Bound(type, address, port, true, true);
}

// A manager identifier made from a number.
inline std::string IdentifierOf(unsigned number)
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

class HostileNetwork : public ViewerFound {
protected:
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
};

// Under Wine every UDP datagram from a loopback socket leaves from
// 127.0.0.1, whatever address the socket is bound to.
inline constexpr const char* kWineUdpSource =
    "Wine sends every UDP datagram from 127.0.0.1, so forged answers and searches cannot come from other addresses";

}  // namespace tethertest
