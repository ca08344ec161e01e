#pragma once

// The baseline of the benchmarks that run a viewer in their own process: a
// TCP ping-pong on loopback (TCP_NODELAY) with an echo thread, messages of a
// fixed size.

#include <cstddef>
#include <thread>
#include <vector>

namespace bench {

class RawTcpEcho {
public:
    explicit RawTcpEcho(std::size_t messageBytes);
    ~RawTcpEcho();  // closes the connection; the echo thread ends
    RawTcpEcho(const RawTcpEcho&) = delete;
    RawTcpEcho& operator=(const RawTcpEcho&) = delete;

    // Sends one message and waits for its echo. Raises std::runtime_error
    // when the connection fails.
    void RoundTrip();

private:
    std::vector<char> buffer_;
    int client_ = -1;
    std::thread echo_;
};

}  // namespace bench
