#pragma once

// What a link reads from and writes to: a TCP socket, or a byte stream that
// the program carries (TTetheringStream). The link itself does not know which.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio.hpp>

#include "tether/TetheringStream.h"

namespace tether {

class Transport {
public:
    using Handler = std::function<void(const asio::error_code& error, std::size_t size)>;
    virtual ~Transport() = default;

    // Client side: connects to `endpoint` (TCP only; a stream refuses).
    virtual void Connect(const asio::ip::tcp::endpoint& endpoint, Handler handler) = 0;
    // Readies an accepted or connected transport (no delay, immediate sends).
    virtual void Prepare() = 0;
    // Reads what has arrived, at most `size` bytes, into `data`, which stays
    // valid until the handler runs. I/O thread, handler too.
    virtual void ReadSome(char* data, std::size_t size, Handler handler) = 0;
    // Writes all of `bytes`, which stay valid until the handler runs. I/O
    // thread, handler too.
    virtual void Write(const std::string& bytes, Handler handler) = 0;
    // Any thread, under the link's send lock: sends at once what fits and
    // returns how much, or -1 when the transport failed.
    virtual std::ptrdiff_t SendNow(const char* data, std::size_t size) = 0;
    // Best effort, at once, right before Close (a refusal the peer should see).
    virtual void SendLast(const std::string& bytes) = 0;
    // Under the link's send lock; later calls do nothing.
    virtual void Close() = 0;
    // The peer's address and port (port 0 when it has none); none when unknown.
    virtual std::optional<asio::ip::tcp::endpoint> Peer() = 0;
};

// A TCP connection, accepted or to be made.
std::unique_ptr<Transport> SocketTransport(asio::ip::tcp::socket socket);
// A stream the program carries, from the peer at `peerAddress`.
std::unique_ptr<Transport> StreamTransport(asio::io_context& io, std::shared_ptr<TTetheringStream> stream,
                                           const asio::ip::address& peerAddress);

}  // namespace tether
