// Any bytes a browser or an attacker sends the web gateway: the HTTP parser
// (Boost.Beast, with the gateway's limits) takes them or refuses them, and
// the gateway's own rules decide on whatever it parsed, without a fault. An
// answer that serves a file always names one of the page's paths.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>  // before Boost.Asio 1.74, whose awaitable.hpp misses it

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "WebRequestRules.h"

namespace http = boost::beast::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    http::request_parser<http::empty_body> parser;
    parser.header_limit(8 * 1024);
    parser.eager(true);
    boost::beast::error_code ec;
    parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    if (!ec && parser.is_header_done()) {
        const auto& request = parser.get();
        const auto origin = request.find(http::field::origin);
        auto view = [](auto text) { return std::string_view(text.data(), text.size()); };
        const viewer::web::WebRequest asked{
            .Method = view(request.method_string()),
            .Target = view(request.target()),
            .Host = view(request[http::field::host]),
            .Origin = origin == request.end() ? std::nullopt : std::optional(view(origin->value())),
            .Upgrade = boost::beast::websocket::is_upgrade(request),
        };
        auto isAsset = [](std::string_view path) { return path == "/" || path == "/app.js"; };
        if (viewer::web::DecideWebRequest(asked, isAsset) == viewer::web::WebAnswer::Asset &&
            !isAsset(viewer::web::TargetPath(asked.Target)))
            std::abort();
        viewer::web::AcceptsGzip(view(request[http::field::accept_encoding]));
    }
    // The rules on raw text too.
    viewer::web::IsAddressHost(bytes);
    viewer::web::AcceptsGzip(bytes);
    viewer::web::IsOwnOrigin(bytes, bytes.substr(bytes.size() / 2));
    return 0;
}
