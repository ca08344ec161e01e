// Round trips on loopback, measured side by side in one run:
//   raw     a TCP ping-pong with another process (TCP_NODELAY), the baseline;
//   action  RunRemoteAction against a profile in another process.
// Both exchange messages of the same size: the sealed frame of the action
// request. Prints p50 and p99 of each and, last, the ratios ours / raw.
//
//   tether_rtt [--busy] [round trips]       (default 20000; at least 10000)
//
// --busy keeps every core busy meanwhile (busy_loop).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "BenchArguments.h"
#include "Crypto.h"
#include "Synchronize.h"
#include "TetherTestSupport.h"
#include "Wire.h"
#include "tether/TetheringAppProfile.h"
#include "tether/TetheringManager.h"
#include "tether/TetheringSettings.h"

using namespace std::chrono;
using namespace tether;

namespace {

// TCP is a byte stream, so one message may arrive in several pieces; the loop continues from the
// bytes already received until n are in. False means that the peer closed or recv failed, and the
// buffer may then hold part of a message.
bool ReadAll(int fd, char* buffer, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::recv(fd, buffer + done, n - done, 0);
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Child: echoes fixed-size messages until the peer closes.
int ServeRaw(int listener, std::size_t size)
{
    const int fd = ::accept(listener, nullptr, nullptr);
    // Nagle's algorithm could otherwise hold a small message back while earlier data is
    // unacknowledged, and that wait would be counted as round-trip time. The parent sets the same
    // option on its end.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<char> buffer(size);
    while (ReadAll(fd, buffer.data(), size))
        if (::send(fd, buffer.data(), size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
            break;
    return 0;
}

// Child: a viewer-like profile with the no-op action "Ping".
int ServeTether(const TetheringSettings& settings, int readyPipe)
{
    TTetheringManager manager(settings);
    manager.SetText("bench-viewer");
    // The main thread of this child stays in the blocking read below and pumps no queue, so events
    // must not need it.
    manager.SetSynchronizeEvents(false);
    TTetheringAppProfile profile;
    profile.SetManager(&manager);
    profile.SetText("bench-profile");
    profile.SetSynchronizeEvents(false);
    profile.AddAction("Ping", [] {});
    // Enabled only once the profile and its action are in place, so that the parent cannot find a
    // half-built viewer.
    manager.SetEnabled(true);
    const char ready = manager.Enabled() ? 'r' : 'f';
    (void)::write(readyPipe, &ready, 1);
    // End of file also comes when the parent exits early through Die, so the child does not
    // outlive a failed run.
    char c;
    (void)::read(0, &c, 1);  // ends when the parent closes our standard input
    return 0;
}

struct Figures {
    double p50;
    double p99;
};

// Sorts the caller's vector in place and takes the sample at the rounded-down rank, without
// interpolation. With 20000 samples p50 is index 9999 (from 9999.5) and p99 is index 19799 (from
// 19799.01). The vector must not be empty, because size() - 1 would wrap.
Figures Summarise(std::vector<double>& samples)
{
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) { return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))]; };
    return {at(0.50), at(0.99)};
}

// Runs a tenth of the rounds untimed first: 20000 rounds make 22000 calls. No result is checked
// here, so roundTrip has to end the process itself on failure. The second clock reading precedes
// push_back, which keeps storing the sample out of the time.
template <typename F>
std::vector<double> Measure(int rounds, F&& roundTrip)
{
    for (int i = 0; i < rounds / 10; ++i)  // warm-up
        roundTrip();
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(rounds));
    for (int i = 0; i < rounds; ++i) {
        const auto start = steady_clock::now();
        roundTrip();
        samples.push_back(duration<double, std::micro>(steady_clock::now() - start).count());
    }
    return samples;
}

[[noreturn]] void Die(const char* what)
{
    std::fprintf(stderr, "tether_rtt: %s\n", what);
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv)
{
    const bench::BenchArguments arguments = bench::ReadBenchArguments(argc, argv, 20000, 10000);
    const int rounds = arguments.Count;
    // Lives until main returns, so both measurements run under the same load.
    const bench::BusyCores busy(arguments.Busy);
    ::signal(SIGPIPE, SIG_IGN);

    // The size of an action request as it crosses the wire.
    const std::string request = wire::EncodeMessage(
        wire::ArgWriter(wire::MsgType::Action).Str(std::string(38, 'p')).Str(std::string(38, 'q')).Str("Ping").Done(),
        1);
    // Derived from a real encoding, so the raw message keeps pace with changes to the request. The
    // tag is added because sealing lengthens the frame.
    const std::size_t size = 4 + request.size() + crypto::kTagBytes;

    // Raw TCP ping-pong with a child process.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the kernel picks a free one; getsockname writes it back for the
    // connect below. Listening starts before the fork, so that connect can succeed even if the
    // child has not reached accept yet.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        Die("cannot listen on loopback");
    const pid_t rawChild = ::fork();
    // _exit keeps the child from running the exit handlers and flushing the stdio buffers it
    // inherited.
    if (rawChild == 0)
        ::_exit(ServeRaw(listener, size));
    ::close(listener);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        Die("cannot connect to the echo child");
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<char> message(size, 'x');
    // Only one message is in flight at a time. Closing fd afterwards makes the child's ReadAll
    // fail, which lets waitpid return.
    auto raw = Measure(rounds, [&] {
        if (::send(fd, message.data(), size, MSG_NOSIGNAL) != static_cast<ssize_t>(size) ||
            !ReadAll(fd, message.data(), size))
            Die("echo child stopped");
    });
    ::close(fd);
    ::waitpid(rawChild, nullptr, 0);

    // RunRemoteAction against a profile in a child process (forked before
    // this process starts any thread of the framework).
    TetheringSettings settings;
    settings.Password = GeneratePairingCode();  // the forked child shares it
    settings.LoopbackOnly = true;
    settings.PortBase = tavlore::test::ReservePortBase();
    settings.TimeScale = 0.2;
    // ready carries the child's one-byte report; input becomes its standard input, and closing it
    // is the signal to stop.
    int ready[2];
    int input[2];
    if (::pipe(ready) != 0 || ::pipe(input) != 0)
        Die("pipe failed");
    const pid_t tetherChild = ::fork();
    // The child must drop its own copy of the write end, or its read would never see end of file.
    if (tetherChild == 0) {
        ::dup2(input[0], 0);
        ::close(input[1]);
        ::_exit(ServeTether(settings, ready[1]));
    }
    ::close(input[0]);
    char state = 0;
    if (::read(ready[0], &state, 1) != 1 || state != 'r')
        Die("the serving child could not enable its manager");

    // Declared outside the block so that the samples outlive the manager and profile, which are
    // destroyed before the child is told to stop.
    std::optional<std::vector<double>> action;
    {
        TTetheringManager manager(settings);
        manager.SetText("bench-remote");
        TTetheringAppProfile profile;
        profile.SetManager(&manager);
        std::optional<TTetheringManagerInfo> viewer;
        bool discovered = false;
        // Both handlers are set before the manager is enabled, so no event can precede them. The
        // name filter passes over other managers that answer.
        manager.OnEndManagersDiscovery = [&](TObject*, const TTetheringManagerInfoList& list) {
            for (const auto& info : list.Snapshot())
                if (info.ManagerText == "bench-viewer")
                    viewer = info;
        };
        manager.OnEndProfilesDiscovery = [&](TObject*, const TTetheringProfileInfoList&) { discovered = true; };
        manager.SetEnabled(true);
        manager.DiscoverManagers();
        if (!tavlore::test::PumpUntil([&] { return viewer.has_value(); }))
            Die("the serving child was not found");
        manager.PairManager(*viewer);
        // Exactly one profile is required, which makes index 0 below the child's.
        if (!tavlore::test::PumpUntil([&] { return discovered; }) || manager.RemoteProfiles().Count() != 1)
            Die("profile discovery failed");
        const TTetheringProfileInfo target = manager.RemoteProfiles()[0];
        if (!profile.Connect(target))
            Die("connect failed");
        // Discovery, pairing and connecting are already done, so only the action call is timed.
        action = Measure(rounds, [&] {
            if (!profile.RunRemoteAction(target, "Ping"))
                Die("action failed");
        });
    }
    ::close(input[1]);
    ::waitpid(tetherChild, nullptr, 0);

    const Figures r = Summarise(raw);
    const Figures a = Summarise(*action);
    std::printf("message size: %zu bytes, %d round trips each\n", size, rounds);
    std::printf("raw_tcp_pingpong   p50=%.1fus p99=%.1fus\n", r.p50, r.p99);
    std::printf("run_remote_action  p50=%.1fus p99=%.1fus\n", a.p50, a.p99);
    // Above 1 the framework is slower than plain TCP: 60 us against 20 us prints 3.00.
    std::printf("rtt_ratio_p50=%.2f rtt_ratio_p99=%.2f\n", a.p50 / r.p50, a.p99 / r.p99);
    return 0;
}
