#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the networking framework needs from the system beyond Asio: the host
// name, the broadcast addresses, a send that never waits, a port that no
// other socket shares, and a way out when descriptors run out.

namespace tavlore::os {

#ifdef _WIN32
using NativeSocket = std::uintptr_t;  // SOCKET
#else
using NativeSocket = int;
#endif

// This machine's name, at most `maxBytes` long; empty when unknown.
std::string HostName(std::size_t maxBytes);

// The IPv4 interfaces that are up, can broadcast and are not the loopback:
// each one's own address and its broadcast address (host byte order).
struct InterfaceAddress {
    std::uint32_t Own = 0;
    std::uint32_t Broadcast = 0;
};
std::vector<InterfaceAddress> BroadcastInterfaces();

// The broadcast addresses of BroadcastInterfaces().
std::vector<std::uint32_t> BroadcastAddresses();

// Sends as much of `data` as the socket takes at once, without waiting and
// without SIGPIPE. The socket must already be non-blocking where the system
// has no per-call flag for it (Windows; Asio's non_blocking(true) does it).
// Returns the bytes sent, 0 when the socket takes nothing now, -1 when the
// connection failed.
std::ptrdiff_t SendNow(NativeSocket socket, const void* data, std::size_t size);

// Before bind: the socket's port is its own. A listening socket may still
// take a port whose old connections linger (SO_REUSEADDR on POSIX); on
// Windows both kinds take SO_EXCLUSIVEADDRUSE, since SO_REUSEADDR there lets
// another socket share the port. False when the option was not taken.
enum class PortUse { Listening, Discovery };
bool ClaimPort(NativeSocket socket, PortUse use);

// How many descriptors this process may hold; empty when no small limit
// applies (Windows counts no sockets against one).
std::optional<std::size_t> DescriptorLimit();

// A descriptor held in reserve while a listener accepts: when accepting
// fails for want of descriptors, it is given up for a moment to take the
// connection that waits and close it, so that peer learns at once instead
// of waiting in vain. Nothing on Windows.
class SpareDescriptor {
public:
    SpareDescriptor() = default;
    ~SpareDescriptor() { Release(); }
    SpareDescriptor(const SpareDescriptor&) = delete;
    SpareDescriptor& operator=(const SpareDescriptor&) = delete;

    void Hold();
    void Release();
    // With the spare held: takes the connection waiting on `listener` (which
    // must not block) and closes it, then holds the spare again.
    void TurnAwayWaiting(NativeSocket listener);

private:
    int fd_ = -1;
};

}  // namespace tavlore::os
