#pragma once

// The echo peer (echo_peer) in a process of its own, connected over loopback:
// the raw baseline of the benchmarks and the floor window's peer. Messages
// have a fixed size: 108 bytes, the sealed frame of an action request.

#include <cstddef>
#include <vector>

#include "ChildProcess.h"

namespace bench {

inline constexpr std::size_t kMessageBytes = 108;

class EchoPeer {
public:
    // Starts the peer and connects to it (TCP_NODELAY, blocking). Raises
    // std::runtime_error naming what failed.
    EchoPeer();
    ~EchoPeer();  // closes the connection; the peer ends
    EchoPeer(const EchoPeer&) = delete;
    EchoPeer& operator=(const EchoPeer&) = delete;

    int Socket() const { return socket_; }
    // Sends one message and waits for its echo (blocking socket only).
    void RoundTrip();
    // Has the peer send one message starting with 'p', as if a viewer
    // published a change: told on its standard input, as the viewer is.
    void Push();

private:
    tavlore::test::ChildProcess process_;
    int socket_ = -1;
    std::vector<char> buffer_ = std::vector<char>(kMessageBytes, 'x');
};

}  // namespace bench
