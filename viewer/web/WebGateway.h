#pragma once

// The viewer's web gateway: serves the web remote's page over HTTP and
// carries its WebSocket (kWebSocketPath) to the networking framework as a
// byte stream from the phone's real address. It speaks no protocol of its
// own beyond HTTP and WebSocket: the handshake, sealing and every budget are
// the framework's.
//
// One thread of its own (Boost.Asio). Bounded everywhere: a request's
// header (8 KiB) and no body, 5 s to send a request and 10 s to take an
// answer, 5 s for the WebSocket handshake, WebSocket messages of 64 KiB,
// 8 connections per address and 128 in all (a newcomer is always taken:
// the oldest connection of its address goes, or the oldest of the busiest
// address). A malformed request or frame closes its connection only.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "tether/TetheringStream.h"

namespace viewer::web {

// One file of the page, as it is served.
struct WebAsset {
    std::string_view Path;  // "/", "/app.js"
    std::string_view ContentType;
    std::string_view Body;
    std::string_view Gzipped;  // the body compressed, served when the browser takes gzip
};

struct WebGatewayOptions {
    std::uint16_t Port = 0;     // 0: any free one (tests)
    bool LoopbackOnly = false;  // listen on 127.0.0.1 alone, else on every IPv4 address
    std::span<const WebAsset> Assets;
    // A WebSocket was opened from `peerAddress`; runs on the gateway's thread.
    std::function<void(std::shared_ptr<tether::TTetheringStream> stream, const std::string& peerAddress)> OnStream;
};

class WebGateway {
public:
    // Listens at once; raises std::runtime_error naming the port when it cannot.
    explicit WebGateway(WebGatewayOptions options);
    ~WebGateway();  // closes every connection and ends the thread
    WebGateway(const WebGateway&) = delete;
    WebGateway& operator=(const WebGateway&) = delete;

    std::uint16_t Port() const { return port_; }
    // Closes every connection (the page's WebSockets too); listening goes on.
    void CloseAll();

    struct Hub;  // the gateway's shared state

private:
    std::shared_ptr<Hub> hub_;
    std::uint16_t port_ = 0;
};

}  // namespace viewer::web
