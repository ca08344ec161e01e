// The session handshake alone, on loopback, measured side by side in one run:
//   raw        TCP connect plus two round trips of handshake-sized messages
//              (the baseline: the handshake's own message pattern);
//   handshake  TCP connect plus the pairing handshake (CPace, both proofs),
//              from the client's start to its link being open.
// Prints p50 and p99 of each, the ratios, and last handshake_ms_p50=<x>.
//
//   handshake [handshakes]       (default 300)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "Link.h"
#include "tether/TetheringSettings.h"

using namespace std::chrono;
using namespace tether;

namespace {

using Clock = steady_clock;

// Takes its own copy, so sorting leaves the caller's order alone. The rank is p times the size,
// cut to a whole number and capped at the last index: with 300 values, 0.5 picks index 150, the
// upper of the two middle ones; with 10 values, 0.99 gives 9.9 and so index 9, the largest. The
// list must not be empty, since size() - 1 would wrap round.
double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// Both ends of the handshake in this process, on one I/O thread.
class Owner : public LinkOwner {
public:
    // Points at a promise on the stack of HandshakeRuns, valid for one run only; null while no run
    // is waiting. Set, read and cleared on the I/O thread, so it needs no lock.
    std::promise<void>* opened = nullptr;
    // Holds a reference to both ends of each connection until OnLinkClosed drops it; also touched
    // on the I/O thread only.
    std::set<std::shared_ptr<Link>> links;

    // Client and server links share this owner, so both report here. Only the client's report ends
    // the timing; a second set_value on the same promise would throw.
    void OnLinkAuthenticated(const std::shared_ptr<Link>& link) override
    {
        if (link->GetRole() == Link::Role::Client && opened)
            opened->set_value();
    }
    void OnLinkAuthFailed(const std::shared_ptr<Link>&) override {}
    void OnLinkMessage(const std::shared_ptr<Link>&, wire::Incoming&) override {}
    void OnLinkClosed(const std::shared_ptr<Link>& link) override { links.erase(link); }
    void OnProofMissing(const asio::ip::address&) override {}
    // Answers with no delay, and the hooks below with no lock-out and no limit, so that waiting
    // imposed by the owner does not enter the figure.
    std::chrono::milliseconds ShareDelay(const asio::ip::address&) override { return 0ms; }
    std::optional<ProofLockOut> LockedOut(const asio::ip::address&, bool) override { return std::nullopt; }
    bool TakeProofBudget() override { return true; }
    void OnProofAnswered(bool) override {}
    bool RoomForFrameBytes(const Link&, std::size_t) override { return true; }
    std::optional<ChosenCredential> TakeCredential(const std::string&) override { return std::nullopt; }
};

// Connect, then two round trips of `size` bytes with an echoing thread.
std::vector<double> RawRuns(int runs, std::size_t size)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 16);
    // The bind asked for port 0, so the port the system chose is read back into address, which the
    // connects below use.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // Serves exactly `runs` connections, one after the other, and then ends by itself, which is
    // what lets the join below return.
    std::thread echo([&] {
        std::vector<char> buffer(size);
        for (int run = 0; run < runs; ++run) {
            const int fd = ::accept(listener, nullptr, nullptr);
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            for (int trip = 0; trip < 2; ++trip)
                if (::recv(fd, buffer.data(), size, MSG_WAITALL) == static_cast<ssize_t>(size))
                    ::send(fd, buffer.data(), size, MSG_NOSIGNAL);
            ::close(fd);
        }
    });
    std::vector<double> times;
    std::vector<char> buffer(size, 'x');
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        for (int trip = 0; trip < 2; ++trip) {
            ::send(fd, buffer.data(), size, MSG_NOSIGNAL);
            ::recv(fd, buffer.data(), size, MSG_WAITALL);
        }
        // Taken before the close, so tearing the connection down is not counted.
        times.push_back(duration<double, std::milli>(Clock::now() - start).count());
        ::close(fd);
    }
    echo.join();
    ::close(listener);
    return times;
}

std::vector<double> HandshakeRuns(int runs)
{
    asio::io_context io;
    // Keeps io.run() from returning when no handler is pending; released at the end.
    auto work = asio::make_work_guard(io);
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    const auto endpoint = acceptor.local_endpoint();
    const auto code = crypto::MakeSharedSecret(GeneratePairingCode());
    const std::string serverId = crypto::RandomIdentifier();
    const std::string clientId = crypto::RandomIdentifier();
    Owner owner;
    // A std::function, so that the handler can call it again for the next connection. The handler
    // refers to it and to the other locals, which therefore have to outlive the I/O thread.
    std::function<void()> accept = [&] {
        acceptor.async_accept([&](const asio::error_code& error, asio::ip::tcp::socket socket) {
            if (error)
                return;
            auto link = std::make_shared<Link>(io, SocketTransport(std::move(socket)), Link::Role::Server, code,
                                               serverId, LinkLimits{}, &owner);
            owner.links.insert(link);
            link->StartServer();
            accept();
        });
    };
    accept();
    std::thread ioThread([&] { io.run(); });
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        std::promise<void> opened;
        auto future = opened.get_future();
        // The time includes handing the work to the I/O thread and waking this one through the
        // future.
        const auto start = Clock::now();
        asio::post(io, [&] {
            owner.opened = &opened;
            auto link = std::make_shared<Link>(io, SocketTransport(asio::ip::tcp::socket(io)), Link::Role::Client, code,
                                               clientId, LinkLimits{}, &owner);
            owner.links.insert(link);
            link->StartClient(endpoint);
        });
        if (future.wait_for(5s) != std::future_status::ready) {
            std::fprintf(stderr, "handshake: a handshake did not finish within 5 s\n");
            // Exits instead of returning: unwinding would destroy a thread that is still joinable,
            // which terminates the program.
            std::exit(1);
        }
        times.push_back(duration<double, std::milli>(Clock::now() - start).count());
        std::promise<void> closed;
        asio::post(io, [&] {
            owner.opened = nullptr;
            // A copy, because OnLinkClosed erases from owner.links, which would upset a loop over
            // the set itself.
            auto links = owner.links;
            for (const auto& link : links)
                link->Close();
            closed.set_value();
        });
        // Waits until the pointer to `opened` is cleared, before that promise goes out of scope.
        closed.get_future().wait();
    }
    // Ends the pending accept with an error, so its handler returns without starting another.
    // Together with the released guard this lets io.run() finish.
    asio::post(io, [&] { acceptor.close(); });
    work.reset();
    ioThread.join();
    return times;
}

}  // namespace

int main(int argc, char** argv)
{
    // At least 10, so the warm-up makes at least one handshake and Percentile never gets an empty
    // list; text that is no number counts as 0 and gives 10 too.
    const int runs = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    (void)HandshakeRuns(runs / 10);      // warm-up
    const auto raw = RawRuns(runs, 80);  // about the size of a hello
    const auto handshake = HandshakeRuns(runs);
    std::printf("runs: %d\n", runs);
    std::printf("raw connect + 2 round trips  p50 %8.3f ms  p99 %8.3f ms\n", Percentile(raw, 0.5),
                Percentile(raw, 0.99));
    std::printf("connect + handshake          p50 %8.3f ms  p99 %8.3f ms\n", Percentile(handshake, 0.5),
                Percentile(handshake, 0.99));
    // Ratios of the two percentiles, not percentiles of ratios between paired runs.
    std::printf("ratio                        p50 %8.2f     p99 %8.2f\n",
                Percentile(handshake, 0.5) / Percentile(raw, 0.5), Percentile(handshake, 0.99) / Percentile(raw, 0.99));
    std::printf("handshake_ms_p50=%.3f\n", Percentile(handshake, 0.5));
    return 0;
}
