// Networking pieces on POSIX: getifaddrs, MSG_NOSIGNAL, the descriptor limit.

#include "Network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tavlore::os {

std::string HostName(std::size_t maxBytes)
{
    char name[256] = {};
    // One byte less than the array is offered, so the zeroed last byte still ends the text when a
    // long name fills the rest.
    if (::gethostname(name, sizeof name - 1) != 0)
        return "";
    return std::string(name).substr(0, maxBytes);
}

std::vector<InterfaceAddress> BroadcastInterfaces()
{
    std::vector<InterfaceAddress> interfaces;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return interfaces;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test must come before its
        // family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP) ||
            !(entry->ifa_flags & IFF_BROADCAST) || (entry->ifa_flags & IFF_LOOPBACK) || !entry->ifa_broadaddr)
            continue;
        const auto* own = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        const auto* broadcast = reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr);
        interfaces.push_back({ntohl(own->sin_addr.s_addr), ntohl(broadcast->sin_addr.s_addr)});
    }
    ::freeifaddrs(list);
    return interfaces;
}

std::vector<std::uint32_t> BroadcastAddresses()
{
    std::vector<std::uint32_t> addresses;
    for (const InterfaceAddress& entry : BroadcastInterfaces())
        addresses.push_back(entry.Broadcast);
    return addresses;
}

std::ptrdiff_t SendNow(NativeSocket socket, const void* data, std::size_t size)
{
    const ssize_t sent = ::send(socket, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0)
        return sent;
    // A full send buffer or an interrupted call is no broken connection: 0 tells the caller to
    // offer the same bytes again later.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

bool ClaimPort(NativeSocket socket, PortUse use)
{
    if (use == PortUse::Discovery)
        return true;  // without SO_REUSEADDR no other socket binds its port
    const int on = 1;
    return ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

std::optional<std::size_t> DescriptorLimit()
{
    rlimit limit{};
    // The soft limit counts, since that is the one the system enforces on this process.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<std::size_t>(limit.rlim_cur);
}

void SpareDescriptor::Hold()
{
    // A spare already held is kept, so repeated calls don't use up further descriptors.
    if (fd_ < 0)
        fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void SpareDescriptor::Release()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Forgetting the number keeps a later Release, such as the destructor's, from closing a
    // descriptor that has since been given the same number.
    fd_ = -1;
}

void SpareDescriptor::TurnAwayWaiting(NativeSocket listener)
{
    if (fd_ < 0)
        return;
    // The order matters: giving up the spare frees the one slot accept4 needs, and closing the
    // accepted connection frees it again for Hold. If Hold fails, fd_ stays -1 and the next call
    // returns at once.
    Release();
    const int waiting = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (waiting >= 0)
        ::close(waiting);
    Hold();
}

}  // namespace tavlore::os
