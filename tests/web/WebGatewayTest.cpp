// The web gateway on loopback against an HTTP and WebSocket client (Boost.Beast):
// what it serves, its bounds, and the WebSocket it hands over as a stream.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "WebGateway.h"

namespace viewer::web {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

const WebAsset kAssets[] = {
    {"/", "text/html; charset=utf-8", "<p>the page</p>", "GZIPPED"},
    {"/app.js", "text/javascript", "run()", ""},
};

class WebGatewayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WebGatewayOptions options;
        options.LoopbackOnly = true;
        options.Assets = kAssets;
        options.OnStream = [this](std::shared_ptr<tether::TTetheringStream> stream, const std::string& address) {
            std::lock_guard lock(mutex_);
            streams_.emplace_back(std::move(stream), address);
        };
        gateway_.emplace(std::move(options));
        host_ = "127.0.0.1:" + std::to_string(gateway_->Port());
    }

    tcp::socket Connect()
    {
        tcp::socket socket(io_);
        socket.connect({net::ip::address_v4::loopback(), gateway_->Port()});
        return socket;
    }

    // One request on a connection of its own: the response, or nullopt when
    // the gateway closed without one.
    std::optional<http::response<http::string_body>> Ask(http::verb method, const std::string& target,
                                                         const std::string& host, const std::string& encoding = "")
    {
        tcp::socket socket = Connect();
        http::request<http::empty_body> request(method, target, 11);
        if (!host.empty())
            request.set(http::field::host, host);
        if (!encoding.empty())
            request.set(http::field::accept_encoding, encoding);
        http::write(socket, request);
        return Read(socket, method == http::verb::head);
    }

    static std::optional<http::response<http::string_body>> Read(tcp::socket& socket, bool head = false)
    {
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        parser.skip(head);  // the answer to HEAD has a length but no body
        beast::error_code ec;
        http::read(socket, buffer, parser, ec);
        if (ec)
            return std::nullopt;
        return parser.release();
    }

    // True when the gateway closes the socket within `limit`.
    static bool ClosedWithin(tcp::socket& socket, std::chrono::milliseconds limit)
    {
        socket.non_blocking(true);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        char buffer[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            beast::error_code ec;
            socket.read_some(net::buffer(buffer), ec);
            if (ec && ec != net::error::would_block)
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    std::unique_ptr<websocket::stream<tcp::socket>> OpenWebSocket(const std::string& origin = "")
    {
        auto ws = std::make_unique<websocket::stream<tcp::socket>>(Connect());
        if (!origin.empty())
            ws->set_option(websocket::stream_base::decorator(
                [origin](websocket::request_type& request) { request.set(http::field::origin, origin); }));
        ws->handshake(host_, "/tether");
        ws->binary(true);
        return ws;
    }

    // The stream handed over for the n-th WebSocket, once it came.
    std::pair<std::shared_ptr<tether::TTetheringStream>, std::string> Stream(std::size_t n = 0)
    {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mutex_);
                if (streams_.size() > n)
                    return streams_[n];
            }
            std::this_thread::sleep_for(5ms);
        }
        return {};
    }

    static std::optional<std::string> Received(tether::TTetheringStream& stream)
    {
        auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
        auto future = promise->get_future();
        stream.Receive([promise](std::optional<std::string> bytes) { promise->set_value(std::move(bytes)); });
        if (future.wait_for(5s) != std::future_status::ready)
            return std::string("(nothing came)");
        return future.get();
    }

    net::io_context io_;
    std::optional<WebGateway> gateway_;
    std::string host_;
    std::mutex mutex_;
    std::vector<std::pair<std::shared_ptr<tether::TTetheringStream>, std::string>> streams_;
};

TEST_F(WebGatewayTest, ServesThePageWithItsHeadersAndGzipWhenTaken)
{
    auto page = Ask(http::verb::get, "/", host_);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->result(), http::status::ok);
    EXPECT_EQ(page->body(), "<p>the page</p>");
    EXPECT_EQ(page->at(http::field::content_type), "text/html; charset=utf-8");
    EXPECT_NE(page->at("Content-Security-Policy").find("frame-ancestors 'none'"), beast::string_view::npos);
    EXPECT_EQ(page->at("Referrer-Policy"), "no-referrer");
    auto gzipped = Ask(http::verb::get, "/?x=1", host_, "gzip, br");
    ASSERT_TRUE(gzipped);
    EXPECT_EQ(gzipped->body(), "GZIPPED");
    EXPECT_EQ(gzipped->at(http::field::content_encoding), "gzip");
    auto noGzipKept = Ask(http::verb::get, "/app.js", host_, "gzip");
    ASSERT_TRUE(noGzipKept);
    EXPECT_EQ(noGzipKept->body(), "run()");
    auto head = Ask(http::verb::head, "/", host_);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->result(), http::status::ok);
    EXPECT_EQ(head->at(http::field::content_length), "15");
}

TEST_F(WebGatewayTest, AnswersWhatItCannotServeAndClosesThen)
{
    const struct {
        http::verb Method;
        const char* Target;
        std::string Host;
        http::status Status;
    } cases[] = {
        {http::verb::get, "/missing", host_, http::status::not_found},
        {http::verb::post, "/", host_, http::status::method_not_allowed},
        {http::verb::get, "/", "evil.example:80", http::status::misdirected_request},
        {http::verb::get, "/", "", http::status::misdirected_request},
    };
    for (const auto& c : cases) {
        auto answer = Ask(c.Method, c.Target, c.Host);
        ASSERT_TRUE(answer) << c.Target;
        EXPECT_EQ(answer->result(), c.Status) << c.Target << " host '" << c.Host << "'";
        EXPECT_FALSE(answer->keep_alive());
    }
}

TEST_F(WebGatewayTest, MalformedOversizedAndBodiedRequestsCloseTheirConnectionOnly)
{
    const std::string requests[] = {
        "NOT HTTP AT ALL\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: " + host_ + "\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n",
        "POST / HTTP/1.1\r\nHost: " + host_ + "\r\nContent-Length: 5\r\n\r\nhello",
    };
    for (const std::string& request : requests) {
        tcp::socket socket = Connect();
        net::write(socket, net::buffer(request));
        auto answer = Read(socket);
        EXPECT_TRUE(!answer || answer->result() != http::status::ok) << request.substr(0, 20);
        EXPECT_TRUE(ClosedWithin(socket, 3s)) << request.substr(0, 20);
    }
    EXPECT_TRUE(Ask(http::verb::get, "/", host_));
}

TEST_F(WebGatewayTest, ASlowClientIsClosed)
{
    tcp::socket socket = Connect();
    net::write(socket, net::buffer(std::string("GET / HTTP/1.1\r\nHost: ")));  // and never more
    EXPECT_TRUE(ClosedWithin(socket, 8s));
}

TEST_F(WebGatewayTest, ANewcomerPushesTheOldestConnectionOfItsAddressOut)
{
    std::vector<tcp::socket> sockets;
    for (int i = 0; i < 8; ++i)
        sockets.push_back(Connect());
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(ClosedWithin(sockets.front(), 100ms));
    sockets.push_back(Connect());
    EXPECT_TRUE(ClosedWithin(sockets.front(), 3s));
    EXPECT_FALSE(ClosedWithin(sockets[1], 100ms));
    EXPECT_TRUE(Ask(http::verb::get, "/", host_));
}

TEST_F(WebGatewayTest, AWebSocketIsHandedOverAsAStreamFromItsAddress)
{
    auto ws = OpenWebSocket("http://" + host_);
    auto [stream, address] = Stream();
    ASSERT_TRUE(stream);
    EXPECT_EQ(address, "127.0.0.1");
    ws->write(net::buffer(std::string("frame one")));
    EXPECT_EQ(Received(*stream), "frame one");
    std::promise<bool> sent;
    stream->Send("to the phone", [&](bool ok) { sent.set_value(ok); });
    beast::flat_buffer buffer;
    ws->read(buffer);
    EXPECT_EQ(beast::buffers_to_string(buffer.data()), "to the phone");
    EXPECT_TRUE(sent.get_future().get());
    // The framework closes: the WebSocket closes after what was sent.
    stream->Send("last words", nullptr);
    stream->Close();
    buffer.consume(buffer.size());
    ws->read(buffer);
    EXPECT_EQ(beast::buffers_to_string(buffer.data()), "last words");
    beast::error_code ec;
    ws->read(buffer, ec);
    EXPECT_EQ(ec, websocket::error::closed);
}

TEST_F(WebGatewayTest, ATextOrOversizedMessageEndsTheStream)
{
    for (bool text : {true, false}) {
        auto ws = OpenWebSocket();
        auto [stream, address] = Stream(text ? 0 : 1);
        ASSERT_TRUE(stream);
        ws->binary(!text);
        beast::error_code ec;
        ws->write(net::buffer(text ? std::string("text") : std::string(70 * 1024, 'x')), ec);
        EXPECT_EQ(Received(*stream), std::nullopt) << (text ? "text" : "oversized");
    }
}

TEST_F(WebGatewayTest, AWebSocketFromAnotherSitesPageIsRefused)
{
    EXPECT_THROW(OpenWebSocket("http://evil.example"), beast::system_error);
    std::this_thread::sleep_for(50ms);
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(streams_.empty());
}

TEST_F(WebGatewayTest, CloseAllEndsEveryConnectionAndKeepsListening)
{
    auto ws = OpenWebSocket();
    auto [stream, address] = Stream();
    ASSERT_TRUE(stream);
    tcp::socket idle = Connect();
    std::this_thread::sleep_for(50ms);
    gateway_->CloseAll();
    EXPECT_EQ(Received(*stream), std::nullopt);
    EXPECT_TRUE(ClosedWithin(idle, 3s));
    EXPECT_TRUE(Ask(http::verb::get, "/", host_));
}

TEST_F(WebGatewayTest, AStreamOutlivesItsGatewayHarmlessly)
{
    auto ws = OpenWebSocket();
    auto [stream, address] = Stream();
    ASSERT_TRUE(stream);
    gateway_.reset();
    stream->Send("nobody hears", nullptr);
    stream->Receive([](std::optional<std::string>) {});
    stream->Close();
    stream.reset();
    {
        std::lock_guard lock(mutex_);
        streams_.clear();  // the last hold on the gateway's state goes here
    }
    SUCCEED();
}

}  // namespace
}  // namespace viewer::web
