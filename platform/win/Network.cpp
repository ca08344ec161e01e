// Networking pieces on Windows: GetAdaptersAddresses, SO_EXCLUSIVEADDRUSE,
// and no descriptor limit to work around.

#include "Network.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h:
#include <iphlpapi.h>

#include <algorithm>
#include <climits>

#include "WinText.h"

namespace tavlore::os {

// Gives the DNS host name as UTF-8, at most maxBytes bytes of it, or an empty string when the
// system gives none.
std::string HostName(std::size_t maxBytes)
{
    wchar_t name[256] = {};
    DWORD size = 255;
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return "";
    // On success the call has set size to the length without the terminator, so the view covers
    // exactly the name.
    return win::Utf8(std::wstring_view(name, size)).substr(0, maxBytes);
}

std::vector<InterfaceAddress> BroadcastInterfaces()
{
    std::vector<InterfaceAddress> interfaces;
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    std::vector<unsigned char> buffer(16384);
    ULONG size = static_cast<ULONG>(buffer.size());
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // On overflow the call writes the size it needs into size, and the next pass grows the buffer
    // to that. The list can grow between two calls, hence up to three tries. Any other failure, or
    // no adapters at all, gives an empty result.
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                      &size);
    }
    if (result != NO_ERROR)
        return interfaces;
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
        // Point-to-point links and tunnels have no broadcast address.
        if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK ||
            adapter->IfType == IF_TYPE_PPP || adapter->IfType == IF_TYPE_TUNNEL)
            continue;
        for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(unicast->Address.lpSockaddr);
            const unsigned prefix = unicast->OnLinkPrefixLength;
            // A /31 or /32 has no broadcast address, and a shift by 32 would be undefined in the
            // line below.
            if (address->sin_family != AF_INET || prefix == 0 || prefix >= 31)
                continue;
            const std::uint32_t host = ntohl(address->sin_addr.s_addr);
            interfaces.push_back({host, host | (0xffffffffu >> prefix)});
        }
    }
    return interfaces;
}

std::vector<std::uint32_t> BroadcastAddresses()
{
    std::vector<std::uint32_t> addresses;
    for (const InterfaceAddress& entry : BroadcastInterfaces())
        addresses.push_back(entry.Broadcast);
    return addresses;
}

// Returns the bytes taken, which may be fewer than size, 0 when the socket would block, and -1 on
// a real error. The size is capped because send takes an int.
std::ptrdiff_t SendNow(NativeSocket socket, const void* data, std::size_t size)
{
    const int sent = ::send(static_cast<SOCKET>(socket), static_cast<const char*>(data),
                            static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
    if (sent != SOCKET_ERROR)
        return sent;
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

// The option must be set before bind to have an effect. The requested PortUse makes no difference
// here.
bool ClaimPort(NativeSocket socket, PortUse)
{
    const BOOL on = TRUE;
    return ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                        reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

std::optional<std::size_t> DescriptorLimit()
{
    return std::nullopt;
}

void SpareDescriptor::Hold() {}

void SpareDescriptor::Release() {}

void SpareDescriptor::TurnAwayWaiting(NativeSocket) {}

}  // namespace tavlore::os
