#pragma once

// What the web gateway answers to one HTTP request, decided from the parts
// of the request that the HTTP library has parsed. Pure, so that it can be
// fuzzed and tested as a table.

#include <optional>
#include <string_view>

namespace viewer::web {

struct WebRequest {
    std::string_view Method;  // "GET", ...
    std::string_view Target;  // "/app.js?v=1"
    std::string_view Host;    // the Host header; empty when absent
    std::optional<std::string_view> Origin;
    bool Upgrade = false;  // a WebSocket handshake
};

enum class WebAnswer {
    Asset,             // a file of the page
    WebSocket,         // the remote's link (kWebSocketPath)
    NotFound,          // 404
    MethodNotAllowed,  // 405
    WrongHost,         // 421: not opened by an address (a name could be rebound to us)
    WrongOrigin,       // 403: a WebSocket opened from another site's page
};

inline constexpr std::string_view kWebSocketPath = "/tether";

// `isAsset` tells whether a path ("/", "/app.js") names a file of the page.
template <typename IsAsset>
WebAnswer DecideWebRequest(const WebRequest& request, IsAsset&& isAsset);

// The path of a request target: up to '?' or '#'.
std::string_view TargetPath(std::string_view target);

// Whether a Host header names this machine by address: an IPv4 address, an
// IPv6 address in brackets or "localhost", each with an optional port.
bool IsAddressHost(std::string_view host);

// Whether an Origin header is the page's own: "http://" and the Host.
bool IsOwnOrigin(std::string_view origin, std::string_view host);

// Whether an Accept-Encoding header takes gzip (and does not refuse it, q=0).
bool AcceptsGzip(std::string_view acceptEncoding);

template <typename IsAsset>
WebAnswer DecideWebRequest(const WebRequest& request, IsAsset&& isAsset)
{
    if (!IsAddressHost(request.Host))
        return WebAnswer::WrongHost;
    const std::string_view path = TargetPath(request.Target);
    if (request.Upgrade && path == kWebSocketPath) {
        if (request.Method != "GET")
            return WebAnswer::MethodNotAllowed;
        if (request.Origin && !IsOwnOrigin(*request.Origin, request.Host))
            return WebAnswer::WrongOrigin;
        return WebAnswer::WebSocket;
    }
    if (!isAsset(path))
        return WebAnswer::NotFound;
    if (request.Method != "GET" && request.Method != "HEAD")
        return WebAnswer::MethodNotAllowed;
    return WebAnswer::Asset;
}

}  // namespace viewer::web
