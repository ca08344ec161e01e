#include "Transport.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "Network.h"

namespace tether {

namespace {

class Socket : public Transport {
public:
    explicit Socket(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

    void Connect(const asio::ip::tcp::endpoint& endpoint, Handler handler) override
    {
        socket_.async_connect(endpoint,
                              [handler = std::move(handler)](const asio::error_code& error) { handler(error, 0); });
    }

    void Prepare() override
    {
        asio::error_code ec;
        socket_.set_option(asio::ip::tcp::no_delay(true), ec);
        socket_.non_blocking(true, ec);  // for SendNow
    }

    void ReadSome(char* data, std::size_t size, Handler handler) override
    {
        socket_.async_read_some(asio::buffer(data, size), std::move(handler));
    }

    void Write(const std::string& bytes, Handler handler) override
    {
        asio::async_write(socket_, asio::buffer(bytes), std::move(handler));
    }

    std::ptrdiff_t SendNow(const char* data, std::size_t size) override
    {
        return tavlore::os::SendNow(socket_.native_handle(), data, size);
    }

    void SendLast(const std::string& bytes) override
    {
        asio::error_code ec;
        socket_.non_blocking(true, ec);
        asio::write(socket_, asio::buffer(bytes), ec);
    }

    void Close() override
    {
        asio::error_code ec;
        socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        socket_.close(ec);
    }

    std::optional<asio::ip::tcp::endpoint> Peer() override
    {
        asio::error_code ec;
        auto remote = socket_.remote_endpoint(ec);
        if (ec)
            return std::nullopt;
        return remote;
    }

private:
    asio::ip::tcp::socket socket_;
};

// The program's stream. Its callbacks may come on any thread and after the
// link is gone: they hold only this shared state, which hands them to the
// I/O thread while the transport is open and drops them once it closed. The
// link's own handlers live here on the I/O thread alone; a close completes
// them with operation_aborted, as a socket's close does.
class Stream : public Transport {
public:
    Stream(asio::io_context& io, std::shared_ptr<TTetheringStream> stream, const asio::ip::address& peer)
        : state_(std::make_shared<State>(io, std::move(stream))), peer_(peer)
    {
    }
    ~Stream() override { Close(); }

    void Connect(const asio::ip::tcp::endpoint&, Handler handler) override
    {
        state_->Post([handler = std::move(handler)] { handler(asio::error::operation_not_supported, 0); });
    }

    void Prepare() override {}

    void ReadSome(char* data, std::size_t size, Handler handler) override
    {
        State& state = *state_;
        if (state.closed) {
            state_->Post([handler = std::move(handler)] { handler(asio::error::operation_aborted, 0); });
            return;
        }
        state.read = {data, size, std::move(handler)};
        if (state.offset < state.held.size() || state.ended) {
            state_->Post([s = state_] { s->Deliver(); });
            return;
        }
        state.Ask();
    }

    void Write(const std::string& bytes, Handler handler) override
    {
        State& state = *state_;
        if (state.closed) {
            state_->Post([handler = std::move(handler)] { handler(asio::error::operation_aborted, 0); });
            return;
        }
        state.writes.push_back({bytes.size(), std::move(handler)});
        state.stream->Send(bytes, [s = state_](bool ok) {
            s->Post([s, ok] {
                if (s->closed || s->writes.empty())
                    return;
                auto [size, handler] = std::move(s->writes.front());
                s->writes.pop_front();
                handler(ok ? asio::error_code() : asio::error::broken_pipe, ok ? size : 0);
            });
        });
    }

    std::ptrdiff_t SendNow(const char*, std::size_t) override
    {
        return 0;  // every write goes through the I/O thread
    }

    void SendLast(const std::string& bytes) override
    {
        if (!state_->closed)
            state_->stream->Send(bytes, nullptr);
    }

    void Close() override
    {
        State& state = *state_;
        if (state.closed)
            return;
        state.closed = true;
        state.stream->Close();
        // The stream may keep a callback of ours until it ends: it no longer
        // keeps this state, nor this state it.
        state.stream.reset();
        // The link's handlers complete as cancelled, later, on the I/O thread.
        std::vector<Handler> cancelled;
        if (state.read.handler)
            cancelled.push_back(std::move(state.read.handler));
        for (auto& write : state.writes)
            cancelled.push_back(std::move(write.second));
        state.writes.clear();
        state_->Post([cancelled = std::move(cancelled)] {
            for (const auto& handler : cancelled)
                handler(asio::error::operation_aborted, 0);
        });
        state_->Detach();
    }

    std::optional<asio::ip::tcp::endpoint> Peer() override { return asio::ip::tcp::endpoint(peer_, 0); }

private:
    struct PendingRead {
        char* data = nullptr;
        std::size_t size = 0;
        Handler handler;
    };

    struct State : std::enable_shared_from_this<State> {
        State(asio::io_context& io, std::shared_ptr<TTetheringStream> stream) : io(&io), stream(std::move(stream)) {}

        // I/O thread: asks the stream for its next bytes for the waiting read.
        void Ask()
        {
            stream->Receive([s = shared_from_this()](std::optional<std::string> bytes) {
                s->Post([s, bytes = std::move(bytes)]() mutable {
                    if (s->closed)
                        return;
                    if (bytes && bytes->empty()) {
                        s->Ask();  // nothing yet
                        return;
                    }
                    if (!bytes)
                        s->ended = true;
                    else
                        s->held = std::move(*bytes), s->offset = 0;
                    s->Deliver();
                });
            });
        }

        // Any thread: runs `work` on the I/O thread, unless the transport closed.
        template <typename Work>
        void Post(Work&& work)
        {
            std::lock_guard lock(mutex);
            if (io)
                asio::post(*io, std::forward<Work>(work));
        }
        void Detach()
        {
            std::lock_guard lock(mutex);
            io = nullptr;
        }

        // I/O thread: completes the waiting read from the bytes held.
        void Deliver()
        {
            if (!read.handler)
                return;
            auto handler = std::move(read.handler);
            if (offset >= held.size()) {
                handler(asio::error::eof, 0);
                return;
            }
            const std::size_t size = std::min(read.size, held.size() - offset);
            std::memcpy(read.data, held.data() + offset, size);
            offset += size;
            if (offset == held.size())
                held.clear(), offset = 0;
            handler(asio::error_code(), size);
        }

        std::mutex mutex;
        asio::io_context* io;  // null once closed

        // I/O thread only.
        std::shared_ptr<TTetheringStream> stream;
        bool closed = false;
        bool ended = false;
        std::string held;  // received, not yet read from offset on
        std::size_t offset = 0;
        PendingRead read;
        std::deque<std::pair<std::size_t, Handler>> writes;  // in the order sent
    };

    std::shared_ptr<State> state_;
    asio::ip::address peer_;
};

}  // namespace

std::unique_ptr<Transport> SocketTransport(asio::ip::tcp::socket socket)
{
    return std::make_unique<Socket>(std::move(socket));
}

std::unique_ptr<Transport> StreamTransport(asio::io_context& io, std::shared_ptr<TTetheringStream> stream,
                                           const asio::ip::address& peerAddress)
{
    return std::make_unique<Stream>(io, std::move(stream), peerAddress);
}

}  // namespace tether
