/*
 * Gives tests direct use of IPv4 stream and datagram sockets through the same calls on Winsock and
 * POSIX. The helpers in the unnamed namespace take up the differences in types, error codes and
 * polling, so that nearly all the members are written once. A RawSocket owns its handle: Bound,
 * Connected and Accept return one by value, moving hands it on and the destructor closes it. When
 * one of these three fails, the result is an object that is not Valid. The mode is kept beside the
 * handle because Connect and SendAll need it to tell an operation that must wait from one that
 * failed.
 */
#include "RawSocket.h"

#include <algorithm>
#include <cerrno>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tavlore::test {

namespace {

// The few calls that differ between the two socket interfaces.
#ifdef _WIN32
using Native = SOCKET;
constexpr Native kNone = INVALID_SOCKET;
constexpr int kNoSignal = 0;
using Length = int;

// Winsock must be started before the first socket is made, so Bound and Connected call this first.
// The static local runs WSAStartup once per process, even when threads race to it.
void Startup()
{
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}
void CloseNative(Native socket)
{
    ::closesocket(socket);
}
void SetNonBlockingNative(Native socket, bool on)
{
    u_long mode = on ? 1 : 0;
    ::ioctlsocket(socket, FIONBIO, &mode);
}
int PollNative(pollfd* fds, std::size_t count, int milliseconds)
{
    return ::WSAPoll(fds, static_cast<ULONG>(count), milliseconds);
}
// Must come straight after the failed call, since a later system call can overwrite the error. A
// connect under way shows as WSAEWOULDBLOCK here and as EINPROGRESS on POSIX.
bool WouldWait()
{
    const int error = ::WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}
#else
using Native = int;
constexpr Native kNone = -1;
// Without this flag, sending on a connection the peer has closed raises SIGPIPE, which by default
// ends the whole test process; with it, send fails with EPIPE.
constexpr int kNoSignal = MSG_NOSIGNAL;
using Length = socklen_t;

void Startup() {}
void CloseNative(Native socket)
{
    ::close(socket);
}
void SetNonBlockingNative(Native socket, bool on)
{
    // The present flags are read first so that only O_NONBLOCK changes.
    const int flags = ::fcntl(socket, F_GETFL);
    ::fcntl(socket, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}
int PollNative(pollfd* fds, std::size_t count, int milliseconds)
{
    return ::poll(fds, count, milliseconds);
}
bool WouldWait()
{
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS;
}
#endif

Native NativeOf(std::uintptr_t handle)
{
    return static_cast<Native>(handle);
}

sockaddr_in AddressOf(const std::string& address, std::uint16_t port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &result.sin_addr);
    return result;
}

Endpoint EndpointOf(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return {text, ntohs(address.sin_port)};
}

// A negative timeout makes poll wait without end, so a limit already passed, such as -5, becomes
// 0: look once and return.
int Milliseconds(std::chrono::milliseconds limit)
{
    return static_cast<int>(std::max<long long>(0, limit.count()));
}

}  // namespace

RawSocket RawSocket::Bound(Type type, const std::string& address, std::uint16_t port, bool nonBlocking,
                           bool reuseAddress)
{
    Startup();
    RawSocket result;
    const Native socket = ::socket(AF_INET, type == Type::Stream ? SOCK_STREAM : SOCK_DGRAM, 0);
    if (socket == kNone)
        return result;
    result.handle_ = static_cast<std::uintptr_t>(socket);
    if (reuseAddress) {
        // Has to be set before bind, which is where the option takes effect.
        const int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    }
    const sockaddr_in local = AddressOf(address, port);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        result.Close();
        return result;
    }
    result.SetNonBlocking(nonBlocking);
    return result;
}

RawSocket RawSocket::Connected(const Endpoint& to, const std::string& from)
{
    Startup();
    RawSocket result;
    if (!from.empty()) {
        result = Bound(Type::Stream, from);
    } else {
        const Native socket = ::socket(AF_INET, SOCK_STREAM, 0);
        if (socket != kNone)
            result.handle_ = static_cast<std::uintptr_t>(socket);
    }
    if (result.Valid() && !result.Connect(to))
        result.Close();
    return result;
}

RawSocket::RawSocket(RawSocket&& other) noexcept : handle_(other.handle_), nonBlocking_(other.nonBlocking_)
{
    // The source gives up the handle; otherwise its destructor would close the socket the new
    // object now uses.
    other.handle_ = static_cast<std::uintptr_t>(kNone);
}

RawSocket& RawSocket::operator=(RawSocket&& other) noexcept
{
    // On self-assignment, Close would destroy the very handle about to be taken over.
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        nonBlocking_ = other.nonBlocking_;
        other.handle_ = static_cast<std::uintptr_t>(kNone);
    }
    return *this;
}

RawSocket::~RawSocket()
{
    Close();
}

bool RawSocket::Valid() const
{
    // The empty mark survives the round trip through uintptr_t: -1 is stored as all one bits and
    // narrows back to -1.
    return NativeOf(handle_) != kNone;
}

void RawSocket::Close()
{
    if (Valid())
        CloseNative(NativeOf(handle_));
    handle_ = static_cast<std::uintptr_t>(kNone);
}

void RawSocket::SetNonBlocking(bool on)
{
    SetNonBlockingNative(NativeOf(handle_), on);
    nonBlocking_ = on;
}

bool RawSocket::Listen(int backlog)
{
    return ::listen(NativeOf(handle_), backlog) == 0;
}

RawSocket RawSocket::Accept()
{
    RawSocket result;
    const Native socket = ::accept(NativeOf(handle_), nullptr, nullptr);
    if (socket == kNone)
        return result;
    result.handle_ = static_cast<std::uintptr_t>(socket);
    // Set explicitly because systems differ: Winsock passes the listener's mode on to the accepted
    // socket, Linux does not.
    result.SetNonBlocking(nonBlocking_);
    return result;
}

bool RawSocket::Connect(const Endpoint& to)
{
    const sockaddr_in address = AddressOf(to.address, to.port);
    if (::connect(NativeOf(handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    // On a non-blocking socket true can mean only that the connection was started; whether it
    // succeeded shows later.
    return nonBlocking_ && WouldWait();
}

std::uint16_t RawSocket::LocalPort() const
{
    sockaddr_in local{};
    Length length = sizeof local;
    ::getsockname(NativeOf(handle_), reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

long RawSocket::Send(const std::string& bytes)
{
    // One send call: the count may be less than the size, and is negative on an error. SendAll is
    // the one that repeats until everything is taken.
    return static_cast<long>(::send(NativeOf(handle_), bytes.data(), static_cast<int>(bytes.size()), kNoSignal));
}

long RawSocket::Receive(char* buffer, std::size_t size)
{
    return static_cast<long>(::recv(NativeOf(handle_), buffer, static_cast<int>(size), 0));
}

long RawSocket::SendTo(const std::string& bytes, const Endpoint& to)
{
    const sockaddr_in address = AddressOf(to.address, to.port);
    return static_cast<long>(::sendto(NativeOf(handle_), bytes.data(), static_cast<int>(bytes.size()), kNoSignal,
                                      reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

long RawSocket::ReceiveFrom(char* buffer, std::size_t size, Endpoint* from)
{
    sockaddr_in sender{};
    Length length = sizeof sender;
    const auto got =
        ::recvfrom(NativeOf(handle_), buffer, static_cast<int>(size), 0, reinterpret_cast<sockaddr*>(&sender), &length);
    // 0 is included because an empty datagram is valid and has a sender too.
    if (got >= 0 && from)
        *from = EndpointOf(sender);
    return static_cast<long>(got);
}

// Sends the rest again after each partial send: if 65536 of 100000 bytes are taken, the next call
// starts at offset 65536 with 34464 left. One deadline covers the whole loop, but it is looked at
// only when a non-blocking socket is full; a blocking one waits inside send.
bool RawSocket::SendAll(const std::string& bytes, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const long n = static_cast<long>(
            ::send(NativeOf(handle_), bytes.data() + sent, static_cast<int>(bytes.size() - sent), kNoSignal));
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (!nonBlocking_ || !WouldWait())
            return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd writable{NativeOf(handle_), POLLOUT, 0};
        // The result is not needed: after a timeout or an early wake the loop tries send again and
        // judges by that and by the time left.
        PollNative(&writable, 1, Milliseconds(left));
    }
    return true;
}

bool RawSocket::WaitReadable(std::chrono::milliseconds limit) const
{
    return !Readable({this}, limit).empty();
}

// Returns positions in the given list, so with the first and third of three sockets ready it gives
// 0 and 2. A timeout and a failed poll both give an empty list.
std::vector<std::size_t> RawSocket::Readable(const std::vector<const RawSocket*>& sockets,
                                             std::chrono::milliseconds limit)
{
    std::vector<pollfd> fds;
    for (const RawSocket* socket : sockets)
        fds.push_back({NativeOf(socket->handle_), POLLIN, 0});
    std::vector<std::size_t> ready;
    if (PollNative(fds.data(), fds.size(), Milliseconds(limit)) <= 0)
        return ready;
    for (std::size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents)
            ready.push_back(i);
    return ready;
}

std::optional<std::size_t> RawSocket::Unsent() const
{
#ifdef _WIN32
    return std::nullopt;
#else
    int queued = 0;
    // On Linux this counts the bytes of a TCP socket the peer has not acknowledged yet, including
    // those already sent. An empty queue and a failed query both give 0; nullopt is kept for the
    // system that has no such query.
    return ::ioctl(NativeOf(handle_), TIOCOUTQ, &queued) == 0 && queued > 0 ? static_cast<std::size_t>(queued) : 0;
#endif
}

}  // namespace tavlore::test
