#pragma once

// A plain IPv4 socket for tests that speak the wire format by hand, on POSIX
// systems and on Windows alike: bound to any loopback address, blocking or
// not, with waits that end at a time limit. Writes never raise SIGPIPE.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavlore::test {

struct Endpoint {
    std::string address;  // dotted IPv4
    std::uint16_t port = 0;
};

class RawSocket {
public:
    enum class Type { Stream, Datagram };

    // A socket bound to address:port (port 0: any free one); not Valid()
    // when it cannot be had. `reuseAddress` sets SO_REUSEADDR.
    static RawSocket Bound(Type type, const std::string& address, std::uint16_t port = 0, bool nonBlocking = false,
                           bool reuseAddress = false);
    // A stream socket connected to `to`, from the address `from` when given;
    // not Valid() when that fails.
    static RawSocket Connected(const Endpoint& to, const std::string& from = "");

    RawSocket() = default;
    RawSocket(RawSocket&& other) noexcept;
    RawSocket& operator=(RawSocket&& other) noexcept;
    ~RawSocket();

    bool Valid() const;
    void Close();
    void SetNonBlocking(bool on);

    bool Listen(int backlog);
    // The next waiting connection; not Valid() when none waits (a
    // non-blocking listener). Blocking or not as this socket is.
    RawSocket Accept();
    // A blocking socket: true once connected. A non-blocking one: true once
    // the connection is under way.
    bool Connect(const Endpoint& to);
    std::uint16_t LocalPort() const;

    // One send or receive: the bytes moved, 0 when the other side closed
    // (receive), -1 on failure or when a non-blocking socket would wait.
    long Send(const std::string& bytes);
    long Receive(char* buffer, std::size_t size);
    long SendTo(const std::string& bytes, const Endpoint& to);
    long ReceiveFrom(char* buffer, std::size_t size, Endpoint* from = nullptr);

    // Sends everything before `limit` passes; false when it cannot.
    bool SendAll(const std::string& bytes, std::chrono::milliseconds limit);
    // True when data (or the other side's close) waits within `limit`.
    bool WaitReadable(std::chrono::milliseconds limit) const;
    // The indexes of the sockets that can be read (or were closed) within
    // `limit`; empty when none can.
    static std::vector<std::size_t> Readable(const std::vector<const RawSocket*>& sockets,
                                             std::chrono::milliseconds limit);

    // Bytes sent that the other side has not read yet (0 once it closed);
    // nullopt where the system cannot tell (Windows).
    std::optional<std::size_t> Unsent() const;

private:
    std::uintptr_t handle_ = ~std::uintptr_t{0};  // int on POSIX, SOCKET on Windows
    bool nonBlocking_ = false;
};

}  // namespace tavlore::test
