#pragma once

// Small helpers that the manager's files share: scaled time limits, the
// "address:port" form of a session endpoint, and the event lists.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <asio.hpp>

#include "tether/TetheringTypes.h"

namespace tether {

// A time limit multiplied by the settings' time scale, at least 1 ms.
inline std::chrono::milliseconds Scaled(std::chrono::milliseconds value, double scale)
{
    return std::max(std::chrono::milliseconds(1),
                    std::chrono::milliseconds(static_cast<long long>(static_cast<double>(value.count()) * scale)));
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
