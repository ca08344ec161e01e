/*
 * Serves a small set of web assets over HTTP and turns WebSocket upgrades into byte streams for
 * the framework. One thread runs the I/O context, and acceptor, connection list and sessions are
 * touched on it alone once it runs, so they need no locks; calls from elsewhere are posted to it.
 * An accepted socket becomes a Session that reads a request, answers and reads again, or upgrades
 * and is handed to OnStream wrapped in a StreamOfSession. Sessions are kept alive by their pending
 * handlers and by that wrapper, while the list holds only weak references.
 */
#include "WebGateway.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>  // before Boost.Asio 1.74, whose awaitable.hpp misses it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "Network.h"
#include "WebRequestRules.h"

namespace viewer::web {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

// Bounds both the parser's header and the buffer it is read through.
constexpr std::size_t kHeaderLimit = 8 * 1024;
constexpr auto kRequestTime = 5s;  // to send a whole request (and idle time between requests)
constexpr auto kAnswerTime = 10s;  // to take an answer
constexpr auto kWebSocketHandshakeTime = 5s;
constexpr auto kWebSocketIdle = 30s;  // pinged at half of it
// Applied twice, to the WebSocket's message size and to the buffer that collects a message.
constexpr std::size_t kMaxMessage = 64 * 1024;
// Reaching either limit costs an older connection its place; the new one is still let in. See
// MakeRoomFor.
constexpr std::size_t kMaxPerAddress = 8;
constexpr std::size_t kMaxConnections = 128;

// Headers of every answer: the page runs its own script alone, in no frame,
// and its address (with the pairing secret after '#') goes to no one.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; connect-src 'self'; "
    "manifest-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Declared ahead because Hub lists sessions and Session in turn refers to its Hub.
class Session;

}  // namespace

// The state shared by the gateway and the streams it has handed out, which may outlive it. It must
// be owned by a shared_ptr, since OnWebSocketOpen calls shared_from_this on it.
struct WebGateway::Hub : std::enable_shared_from_this<WebGateway::Hub> {
    explicit Hub(WebGatewayOptions options) : options(std::move(options)) {}

    // Declared first and so destroyed last: the acceptor below needs its context until it is gone
    // itself.
    net::io_context io;
    tcp::acceptor acceptor{io};
    WebGatewayOptions options;
    std::thread thread;

    // Gateway thread only: every connection, oldest first.
    struct Entry {
        net::ip::address Address;
        // Weak, so that the list does not keep a finished session alive; MakeRoomFor drops the
        // expired entries.
        std::weak_ptr<Session> Connection;
    };
    std::list<Entry> connections;

    // Exact match on the path. The pointer goes into options.Assets, which must therefore not
    // change while requests are answered.
    const WebAsset* FindAsset(std::string_view path) const
    {
        for (const WebAsset& asset : options.Assets)
            if (asset.Path == path)
                return &asset;
        return nullptr;
    }
    void Accept();
    void MakeRoomFor(const net::ip::address& address);
    void StopAll();
};

namespace {

// One connection: HTTP requests, and after an upgrade, the WebSocket that
// carries a link's bytes. Runs on the gateway's thread alone.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(WebGateway::Hub& hub, tcp::socket socket, net::ip::address address)
        : hub_(hub), http_(std::move(socket)), address_(std::move(address))
    {
    }

    void Start() { ReadRequest(); }

    // Closes the socket under whichever stream owns it: after an upgrade http_ has been moved from
    // and ws_ holds it. Pending operations then complete with an error, and their handlers let go
    // of the session. The error code is ignored, so stopping twice does no harm.
    void Stop()
    {
        beast::error_code ec;
        if (ws_)
            beast::get_lowest_layer(*ws_).socket().close(ec);
        else
            http_.socket().close(ec);
    }

    // ---- the stream side, for the framework ----

    void Receive(std::function<void(std::optional<std::string>)> received)
    {
        // An ended stream is reported through the same callback as a read that fails, so the
        // caller has one path for the end.
        if (ended_ || !ws_) {
            received(std::nullopt);
            return;
        }
        receive_ = std::move(received);
        ws_->async_read(message_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            // Taken out of the member first, leaving receive_ free for the next read. There is a
            // single slot, so a caller asks for the next message only after this one has arrived.
            auto received = std::move(self->receive_);
            if (ec || !self->ws_->got_binary()) {
                self->ended_ = true;  // a text message breaks the protocol
                if (!ec)
                    self->Stop();
                received(std::nullopt);
                return;
            }
            std::string bytes = beast::buffers_to_string(self->message_.data());
            // The buffer is emptied after the copy, or the next message would be appended to this
            // one.
            self->message_.consume(self->message_.size());
            received(std::move(bytes));
        });
    }

    // Queues the bytes and starts writing if no write is under way. Beast allows one outstanding
    // write per WebSocket, so the queue gives later messages their turn in order. Once closing or
    // ended, the answer is sent(false) at once.
    void Send(std::string bytes, std::function<void(bool)> sent)
    {
        if (ended_ || closing_ || !ws_) {
            if (sent)
                sent(false);
            return;
        }
        sends_.push_back({std::move(bytes), std::move(sent)});
        if (!writing_)
            WriteNext();
    }

    // Refuses new sends from now on but lets queued ones go out. With three messages waiting, the
    // write handler sends all three and then closes; with none, the close starts here.
    void CloseWhenSent()
    {
        if (closing_ || !ws_)
            return;
        closing_ = true;
        if (!writing_)
            CloseWebSocket();
    }

private:
    struct Outgoing {
        std::string Bytes;
        std::function<void(bool)> Sent;
    };

    void ReadRequest()
    {
        // A parser serves one message only, so each request gets a fresh one. buffer_ is kept, as
        // it may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        http_.expires_after(kRequestTime);
        // With empty_body a request that carries a body fails the read, and so do a header over
        // the limit and a timeout; the connection is then closed without an answer.
        http::async_read(http_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                self->Stop();
                return;
            }
            self->OnRequest();
        });
    }

    void OnRequest()
    {
        http::request<http::empty_body> request = parser_->release();
        const auto origin = request.find(http::field::origin);
        // These views point into request, so it has to outlive every use of asked; it is moved
        // away only on the upgrade path, which no longer reads them.
        const WebRequest asked{
            .Method = std::string_view(request.method_string().data(), request.method_string().size()),
            .Target = std::string_view(request.target().data(), request.target().size()),
            .Host = std::string_view(request[http::field::host].data(), request[http::field::host].size()),
            .Origin = origin == request.end() ? std::nullopt
                                              : std::optional<std::string_view>(
                                                    std::string_view(origin->value().data(), origin->value().size())),
            .Upgrade = websocket::is_upgrade(request),
        };
        const WebAnswer answer = DecideWebRequest(asked, [&](std::string_view path) { return hub_.FindAsset(path); });
        switch (answer) {
            case WebAnswer::WebSocket:
                Upgrade(std::move(request));
                return;
            case WebAnswer::Asset: {
                // The pointer is not checked: DecideWebRequest, given the same lookup, must answer
                // Asset only for a path that FindAsset knows.
                const WebAsset& asset = *hub_.FindAsset(TargetPath(asked.Target));
                const auto encoding = request[http::field::accept_encoding];
                const bool gzip =
                    !asset.Gzipped.empty() && AcceptsGzip(std::string_view(encoding.data(), encoding.size()));
                Answer(request, http::status::ok, asset.ContentType, gzip ? asset.Gzipped : asset.Body, gzip);
                return;
            }
            case WebAnswer::NotFound:
                Answer(request, http::status::not_found, "text/plain; charset=utf-8", "Not found\n", false);
                return;
            case WebAnswer::MethodNotAllowed:
                Answer(request, http::status::method_not_allowed, "text/plain; charset=utf-8", "Method not allowed\n",
                       false);
                return;
            case WebAnswer::WrongHost:
                Answer(request, http::status::misdirected_request, "text/plain; charset=utf-8",
                       "Open this page by the address the viewer shows.\n", false);
                return;
            case WebAnswer::WrongOrigin:
                Answer(request, http::status::forbidden, "text/plain; charset=utf-8", "Forbidden\n", false);
                return;
        }
    }

    // Sends one answer and then either reads the next request or closes. The connection is kept
    // only after a 200 that the client wants kept open, so every refusal ends it.
    void Answer(const http::request<http::empty_body>& request, http::status status, std::string_view contentType,
                std::string_view body, bool gzip)
    {
        // Shared with the write handler, because async_write only refers to the response and
        // returns before it has been sent.
        auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
        response->set(http::field::content_type, beast::string_view(contentType.data(), contentType.size()));
        response->set(http::field::cache_control, "no-cache");
        response->set("Content-Security-Policy",
                      beast::string_view(kContentSecurityPolicy.data(), kContentSecurityPolicy.size()));
        response->set("X-Content-Type-Options", "nosniff");
        response->set("Referrer-Policy", "no-referrer");
        // The same path can give a gzipped or a plain body, so a cache must tell them apart by
        // this request header.
        response->set(http::field::vary, "Accept-Encoding");
        if (gzip)
            response->set(http::field::content_encoding, "gzip");
        const bool keepAlive = status == http::status::ok && request.keep_alive();
        response->keep_alive(keepAlive);
        if (request.method() == http::verb::head) {
            // HEAD states the length the body would have but sends none; prepare_payload would
            // derive 0 from the empty body.
            response->content_length(body.size());
        } else {
            response->body().assign(body.data(), body.size());
            response->prepare_payload();
        }
        http_.expires_after(kAnswerTime);
        http::async_write(http_, *response,
                          [self = shared_from_this(), response, keepAlive](beast::error_code ec, std::size_t) {
                              if (ec || !keepAlive) {
                                  beast::error_code ignored;
                                  // The sending side is shut down before the close, so the client
                                  // sees the answer end in order.
                                  self->http_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                                  self->Stop();
                                  return;
                              }
                              self->ReadRequest();
                          });
    }

    void Upgrade(http::request<http::empty_body> request)
    {
        // The WebSocket brings its own timeouts; the TCP stream's earlier deadline would otherwise
        // still fire and cut the link.
        beast::get_lowest_layer(http_).expires_never();
        ws_.emplace(std::move(http_));
        // The last value turns on keepalive pings, so a quiet but living peer is not dropped for
        // being idle.
        websocket::stream_base::timeout timeout{kWebSocketHandshakeTime, kWebSocketIdle, true};
        ws_->set_option(timeout);
        ws_->read_message_max(kMaxMessage);
        ws_->binary(true);
        ws_->async_accept(request, [self = shared_from_this()](beast::error_code ec) {
            if (ec) {
                self->Stop();
                return;
            }
            self->OnWebSocketOpen();
        });
    }

    void OnWebSocketOpen();

    // Writes the front of the queue; its handler starts the next one. The entry stays in the deque
    // during the write because the buffer refers to its bytes, and a push_back on a deque leaves
    // references to its elements valid.
    void WriteNext()
    {
        writing_ = true;
        ws_->async_write(net::buffer(sends_.front().Bytes),
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             Outgoing done = std::move(self->sends_.front());
                             self->sends_.pop_front();
                             if (done.Sent)
                                 done.Sent(!ec);
                             if (ec) {
                                 // Set before the waiting sends are failed, so nothing new can
                                 // join the queue. writing_ stays true until the end, which keeps
                                 // a close from starting in between.
                                 self->ended_ = true;
                                 self->FailSends();
                                 self->Stop();
                                 self->writing_ = false;
                                 return;
                             }
                             if (!self->sends_.empty()) {
                                 self->WriteNext();
                                 return;
                             }
                             self->writing_ = false;
                             if (self->closing_)
                                 self->CloseWebSocket();
                         });
    }

    void FailSends()
    {
        // Moved to a local first, so that a callback cannot change the queue while it is walked.
        auto sends = std::move(sends_);
        sends_.clear();
        for (auto& send : sends)
            if (send.Sent)
                send.Sent(false);
    }

    // Sends the close frame and waits for the peer's, within the WebSocket's timeouts. The socket
    // is closed afterwards whether or not that worked.
    void CloseWebSocket()
    {
        ws_->async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {
            self->ended_ = true;
            self->Stop();
        });
    }

    WebGateway::Hub& hub_;  // outlives every handler: they run on its thread
    beast::tcp_stream http_;
    // Empty until the upgrade; its presence is how the other methods know which stream owns the
    // socket.
    std::optional<websocket::stream<beast::tcp_stream>> ws_;
    net::ip::address address_;
    beast::flat_buffer buffer_{kHeaderLimit};
    std::optional<http::request_parser<http::empty_body>> parser_;
    beast::flat_buffer message_{kMaxMessage};
    std::function<void(std::optional<std::string>)> receive_;
    std::deque<Outgoing> sends_;
    // writing_ means a write is outstanding, closing_ that no new send is taken, ended_ that the
    // link is over for reads and sends alike. closing_ and ended_ never go back to false.
    bool writing_ = false;
    bool closing_ = false;
    bool ended_ = false;
};

// The framework's side of a session's WebSocket. Every call goes over to the
// gateway's thread. It keeps the gateway's state (and so its I/O context)
// alive while the framework holds it; once the gateway has stopped, nothing
// posted runs any more and the framework's keepalive ends the link.
class StreamOfSession : public tether::TTetheringStream {
public:
    StreamOfSession(std::shared_ptr<WebGateway::Hub> hub, std::shared_ptr<Session> session)
        : hub_(std::move(hub)), session_(std::move(session))
    {
    }
    ~StreamOfSession() override { Close(); }

    void Receive(std::function<void(std::optional<std::string>)> received) override
    {
        // Posted handlers run in the order they were queued, so a Send followed by a Close from
        // the same thread still gets its bytes into the queue before the close. The captured
        // session stays alive until then.
        net::post(hub_->io, [session = session_, received = std::move(received)]() mutable {
            session->Receive(std::move(received));
        });
    }

    void Send(std::string bytes, std::function<void(bool)> sent) override
    {
        net::post(hub_->io, [session = session_, bytes = std::move(bytes), sent = std::move(sent)]() mutable {
            session->Send(std::move(bytes), std::move(sent));
        });
    }

    void Close() override
    {
        // Makes a second close do nothing, as when the destructor follows an explicit one.
        if (!session_)
            return;
        net::post(hub_->io, [session = std::move(session_)] { session->CloseWhenSent(); });
        session_.reset();
    }

private:
    std::shared_ptr<WebGateway::Hub> hub_;  // first in, last out: the session goes before the I/O context
    std::shared_ptr<Session> session_;
};

}  // namespace

// Takes one connection and arms itself again. The chain ends when the acceptor is closed; the
// is_open test covers an accept that had already succeeded when the close came.
void WebGateway::Hub::Accept()
{
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !acceptor.is_open())
            return;
        if (!ec) {
            socket.set_option(tcp::no_delay(true), ec);
            // Fails when the peer is already gone. The socket is then dropped without a session or
            // a list entry.
            const auto peer = socket.remote_endpoint(ec);
            if (!ec) {
                MakeRoomFor(peer.address());
                auto session = std::make_shared<Session>(*this, std::move(socket), peer.address());
                connections.push_back({peer.address(), session});
                session->Start();
            }
        }
        Accept();
    });
}

// Runs before the new connection is listed, so the limits hold once it has been added: an address
// with 8 connections loses its oldest, and 7 plus the new one make 8 again. That also keeps the
// total from growing, hence the early return. At 128 in total, the address with the most
// connections gives up its oldest, whoever is connecting.
void WebGateway::Hub::MakeRoomFor(const net::ip::address& address)
{
    // Sessions that have ended must not count towards the limits.
    std::erase_if(connections, [](const Entry& entry) { return entry.Connection.expired(); });
    auto stopOldestOf = [&](const net::ip::address& of) {
        // The list is in order of arrival, so the first match is the oldest. Returning right after
        // the erase matters, as the iterator is no longer valid.
        for (auto it = connections.begin(); it != connections.end(); ++it)
            if (it->Address == of) {
                if (auto session = it->Connection.lock())
                    session->Stop();
                connections.erase(it);
                return;
            }
    };
    std::map<net::ip::address, std::size_t> perAddress;
    for (const Entry& entry : connections)
        ++perAddress[entry.Address];
    // The lookup adds a zero entry for a new address. That cannot win the search for the busiest
    // below, because a full list gives some other address at least 1.
    if (perAddress[address] >= kMaxPerAddress) {
        stopOldestOf(address);
        return;
    }
    if (connections.size() >= kMaxConnections) {
        const auto busiest = std::max_element(perAddress.begin(), perAddress.end(),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
        stopOldestOf(busiest->first);
    }
}

void WebGateway::Hub::StopAll()
{
    auto all = std::move(connections);
    connections.clear();
    for (const Entry& entry : all)
        if (auto session = entry.Connection.lock())
            session->Stop();
}

namespace {

// Defined down here because it needs the complete StreamOfSession. OnStream runs on the gateway's
// thread, so a slow one holds up every connection. Without it nothing keeps the session, which
// goes away with its socket when the handler returns.
void Session::OnWebSocketOpen()
{
    if (hub_.options.OnStream)
        hub_.options.OnStream(std::make_shared<StreamOfSession>(hub_.shared_from_this(), shared_from_this()),
                              address_.to_string());
}

}  // namespace

// Opens, binds and listens in the caller's thread, so that a port in use raises here and not later
// in the background. The thread starts last, and nothing has to be joined if an earlier step
// fails.
WebGateway::WebGateway(WebGatewayOptions options) : hub_(std::make_shared<Hub>(std::move(options)))
{
    Hub& hub = *hub_;
    const auto address = hub.options.LoopbackOnly ? net::ip::address(net::ip::address_v4::loopback())
                                                  : net::ip::address(net::ip::address_v4::any());
    beast::error_code ec;
    hub.acceptor.open(tcp::v4(), ec);
    if (!ec) {
        tavlore::os::ClaimPort(hub.acceptor.native_handle(), tavlore::os::PortUse::Listening);
        hub.acceptor.bind({address, hub.options.Port}, ec);
    }
    if (!ec)
        hub.acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec)
        throw std::runtime_error("cannot listen on TCP port " + std::to_string(hub.options.Port) + ": " + ec.message());
    // Read back from the socket: for port 0 the system picks a free one, and the option would
    // still say 0.
    port_ = hub.acceptor.local_endpoint().port();
    // Queued before the thread starts, since io.run returns at once when there is no work.
    hub.Accept();
    hub.thread = std::thread([&hub] { hub.io.run(); });
}

WebGateway::~WebGateway()
{
    // Every connection is closed and told so before the thread ends.
    net::post(hub_->io, [hub = hub_.get()] {
        beast::error_code ec;
        // Closed first, so that no connection can be accepted after StopAll has emptied the list.
        hub->acceptor.close(ec);
        hub->StopAll();
        // Posted and not called directly, so that handlers already queued ahead of it still run.
        net::post(hub->io, [hub] { hub->io.stop(); });
    });
    // The handlers use plain pointers and references to the hub, so the thread must have ended
    // before hub_ is released.
    hub_->thread.join();
}

void WebGateway::CloseAll()
{
    // Returns before the connections are closed. The acceptor stays open, so clients can connect
    // again.
    net::post(hub_->io, [hub = hub_.get()] { hub->StopAll(); });
}

}  // namespace viewer::web
