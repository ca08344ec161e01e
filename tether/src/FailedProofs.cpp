/*
 * Keeps failure times per address and for all addresses together, and answers from them whether a
 * peer is locked out and how long its Share waits. Count adds failures; LockedOut drops the
 * expired ones as it counts. Both rely on `now` never going backwards, because expiry looks only
 * at the front of each list.
 */
#include "FailedProofs.h"

#include <algorithm>
#include <tuple>

namespace tether {

FailedProofs::FailedProofs() : FailedProofs(Limits{}) {}

FailedProofs::FailedProofs(Limits limits) : limits_(limits) {}

std::size_t FailedProofs::Recent(Times& times, Clock::time_point now) const
{
    while (!times.empty() && now - times.front() > limits_.Window)
        times.pop_front();
    return times.size();
}

// Needs 1 <= most <= times.size(). With 7 times and `most` 5 it picks index 2: once that one
// expires, 4 are left.
std::chrono::seconds FailedProofs::UntilBelow(const Times& times, std::size_t most, Clock::time_point now) const
{
    // When the oldest of the failures that make `most` leaves the window.
    const auto opens = times[times.size() - most] + limits_.Window;
    return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(opens - now));
}

std::size_t FailedProofs::FailingAddresses(Clock::time_point now)
{
    std::size_t failing = 0;
    for (auto& [address, entry] : addresses_)
        failing += Recent(entry.Checked, now) > 0 ? 1 : 0;
    return failing;
}

std::optional<ProofLockOut> FailedProofs::LockedOut(const asio::ip::address& peer, bool proven, Clock::time_point now)
{
    std::size_t own = 0;
    if (auto it = addresses_.find(peer); it != addresses_.end()) {
        own = Recent(it->second.Checked, now);
        if (own >= limits_.PerAddress)
            return ProofLockOut{wire::RefusalReason::WrongCodesFromAddress,
                                UntilBelow(it->second.Checked, limits_.PerAddress, now)};
    }
    if (proven)
        return std::nullopt;
    const std::size_t inAll = Recent(inAll_, now);
    if (inAll < limits_.Pool)
        return std::nullopt;
    // Past the pool: the addresses that used less than their share go on.
    const std::size_t share = limits_.Pool / std::max<std::size_t>(1, FailingAddresses(now));
    // With Pool 300 and 100 failing addresses the share is 3, so an address with 2 failures goes
    // on and one with 3 waits. With 400 the division gives 0, and the floor of 1 still admits an
    // address without failures.
    if (inAll < limits_.Most && own < std::max<std::size_t>(1, share))
        return std::nullopt;
    const std::size_t below = inAll >= limits_.Most ? limits_.Most : limits_.Pool;
    return ProofLockOut{wire::RefusalReason::WrongCodesInAll, UntilBelow(inAll_, below, now)};
}

void FailedProofs::MakeRoom(const asio::ip::address& peer, Clock::time_point now)
{
    if (addresses_.size() < limits_.Addresses || addresses_.count(peer))
        return;
    // Forgotten first: entries past their window, then the least penalised,
    // so a flood of new addresses cannot wash out the others.
    std::erase_if(addresses_, [&](const auto& entry) { return now - entry.second.Last > limits_.Window; });
    if (addresses_.size() >= limits_.Addresses)
        addresses_.erase(std::min_element(addresses_.begin(), addresses_.end(), [](const auto& a, const auto& b) {
            return std::tie(a.second.Failures, a.second.Last) < std::tie(b.second.Failures, b.second.Last);
        }));
}

void FailedProofs::Count(const asio::ip::address& peer, bool checked, bool proven, Clock::time_point now)
{
    // Before the lookup below, which inserts the peer and would take the map over its limit.
    MakeRoom(peer, now);
    Address& entry = addresses_[peer];
    if (now - entry.Last > limits_.Window)
        entry.Failures = 0;
    ++entry.Failures;
    entry.Last = now;
    // A missing proof raises the delay but uses up no budget.
    if (!checked)
        return;
    entry.Checked.push_back(now);
    Recent(entry.Checked, now);
    if (!proven)
        inAll_.push_back(now);
}

std::chrono::milliseconds FailedProofs::ShareDelay(const asio::ip::address& peer, Clock::time_point now) const
{
    auto it = addresses_.find(peer);
    if (it == addresses_.end() || now - it->second.Last > limits_.Window)
        return std::chrono::milliseconds(0);
    // Count leaves Failures at 1 or more, so the shift is never negative: 1 gives 100 ms, 4 gives
    // 800, and 5 or more 1600, cut to 1500.
    const int doublings = std::min(it->second.Failures - 1, 4);
    return std::min(std::chrono::milliseconds(100 << doublings), std::chrono::milliseconds(1500));
}

}  // namespace tether
