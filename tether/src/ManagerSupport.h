#pragma once

// Small helpers that the manager's files share: scaled time limits, the
// "address:port" form of a session endpoint, the size of a value, and the
// event lists.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <asio.hpp>

#include "tether/RemoteResource.h"
#include "tether/TetheringTypes.h"

namespace tether {

// A time limit multiplied by the settings' time scale, at least 1 ms.
inline std::chrono::milliseconds Scaled(std::chrono::milliseconds value, double scale)
{
    return std::max(std::chrono::milliseconds(1),
                    std::chrono::milliseconds(static_cast<long long>(static_cast<double>(value.count()) * scale)));
}

// The pause after accepting a connection failed (out of descriptors, say):
// 10 ms, doubling while failures go on, up to 1 s. Accepts that succeed
// between failures do not end the run (a steady flood alternates the two);
// a run ends after twice the longest pause without a failure.
inline std::chrono::milliseconds NextAcceptPause(std::chrono::milliseconds previous,
                                                 std::chrono::milliseconds sinceLastFailure)
{
    using namespace std::chrono_literals;
    constexpr auto kFirst = 10ms, kLongest = 1000ms;
    if (previous.count() == 0 || sinceLastFailure > 2 * kLongest)
        return kFirst;
    return std::min(previous * 2, kLongest);
}

// Authenticated links in all that this process can afford: every link is a
// descriptor (ManagerLinks.cpp).
std::size_t MaxAuthenticatedLinks();

// A session endpoint as "address:port".
inline std::string ConnectionString(const asio::ip::address& address, std::uint16_t port)
{
    return address.to_string() + ":" + std::to_string(port);
}

// The endpoint of an "address:port" text; none when it is not an IPv4 address
// with a port.
inline std::optional<asio::ip::tcp::endpoint> ParseConnection(const std::string& text)
{
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    asio::error_code ec;
    const auto address = asio::ip::make_address_v4(text.substr(0, colon), ec);
    if (ec)
        return std::nullopt;
    try {
        const int port = std::stoi(text.substr(colon + 1));
        if (port <= 0 || port > 65535)
            return std::nullopt;
        return asio::ip::tcp::endpoint(address, static_cast<std::uint16_t>(port));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The bytes a resource value holds: its text and its stream.
inline std::size_t ValueBytes(const TResourceValue& value)
{
    return value.AsString.size() + (value.AsStream ? value.AsStream->size() : 0);
}

// A manager or profile list, as the events hand them over.
template <typename T>
auto MakeList(const std::vector<T>& items)
{
    using List = std::conditional_t<std::is_same_v<T, TTetheringManagerInfo>, TTetheringManagerInfoList,
                                    TTetheringProfileInfoList>;
    List list;
    list.Modify([&](std::vector<T>& entries) { entries = items; });
    return list;
}

}  // namespace tether
