#pragma once

// A server's record of failed proofs, and what it lets through. Each wrong
// proof it checks is one online guess of the code, so guesses are capped,
// per address and in all; and since anyone may send junk proofs, the caps
// are shaped so that a few addresses cannot block a first pairing:
//
//   - a failing address is slowed down (its Share delayed, 100 ms doubling
//     to 1.5 s, forgotten after a minute without a failure);
//   - one address may have PerAddress failed proofs checked a minute;
//   - all addresses together Pool a minute, taken freely; past it, up to
//     Most a minute, only addresses still below their fair share (Pool
//     divided among the addresses that failed this minute), so a newcomer
//     is still checked while an attacker's addresses wait;
//   - an address that proved the code lately (Proven) has only its own
//     budget, and its failures count in no other.
//
// docs/protocol.md has the arithmetic. Not thread-safe: the I/O thread's.

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>

#include <asio/ip/address.hpp>

#include "Link.h"

namespace tether {

class FailedProofs {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        std::size_t PerAddress = 5;
        std::size_t Pool = 300;
        std::size_t Most = 600;
        std::chrono::seconds Window{60};
        std::size_t Addresses = 1024;  // remembered at most
    };

    FailedProofs();
    explicit FailedProofs(Limits limits);

    // Why a proof from `peer` would not be checked now; none when it would.
    std::optional<ProofLockOut> LockedOut(const asio::ip::address& peer, bool proven, Clock::time_point now);
    // `peer` sent a wrong proof that was checked (`checked`), or took the
    // Share and left without a proof (which slows it down all the same).
    void Count(const asio::ip::address& peer, bool checked, bool proven, Clock::time_point now);
    // How long the Share to `peer` waits.
    std::chrono::milliseconds ShareDelay(const asio::ip::address& peer, Clock::time_point now) const;

private:
    struct Address {
        int Failures = 0;  // failed and missing proofs: they slow the address down
        Clock::time_point Last;
        std::deque<Clock::time_point> Checked;  // its failed proofs of the window
    };
    using Times = std::deque<Clock::time_point>;

    std::size_t Recent(Times& times, Clock::time_point now) const;
    std::chrono::seconds UntilBelow(const Times& times, std::size_t most, Clock::time_point now) const;
    // The addresses that failed a checked proof this window, apart from proven ones.
    std::size_t FailingAddresses(Clock::time_point now);
    void MakeRoom(const asio::ip::address& peer, Clock::time_point now);

    Limits limits_;
    std::map<asio::ip::address, Address> addresses_;
    Times inAll_;  // failed proofs of the window from addresses not proven
};

}  // namespace tether
