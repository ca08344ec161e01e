/*
 * Copies bytes between two sockets per connection on one background thread: an accepted socket is
 * paired with a new connection to the target, and two read-then-write loops run until either side
 * fails. While that thread runs, the list of pairs is touched only by handlers on it, so it needs
 * no lock; a cut is therefore posted there, not done by the caller.
 */
#pragma once

// A TCP relay on loopback that forwards every connection to one target and
// can cut all the connections it carries at once, as a network fault would,
// while it keeps accepting new ones.

#include <array>
#include <memory>
#include <thread>
#include <vector>

#include <asio.hpp>

namespace tethertest {

class Relay {
public:
    explicit Relay(asio::ip::tcp::endpoint target)
        : target_(target), acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0))
    {
        // Queued before the thread starts, since run() returns at once when it has no work.
        Accept();
        thread_ = std::thread([this] { io_.run(); });
    }

    ~Relay()
    {
        // Ends run() so that the join returns; the thread must be gone before the members it uses
        // are destroyed.
        io_.stop();
        thread_.join();
    }

    std::uint16_t Port() const { return acceptor_.local_endpoint().port(); }

    // Closes both ends of every connection relayed so far.
    void CutAll()
    {
        asio::post(io_, [this] {
            for (auto& pair : pairs_)
                pair->Close();
            pairs_.clear();
        });
    }

private:
    struct Pair : std::enable_shared_from_this<Pair> {
        explicit Pair(asio::io_context& io) : outer(io), inner(io) {}
        asio::ip::tcp::socket outer;
        asio::ip::tcp::socket inner;
        std::array<char, 4096> toInner{};
        std::array<char, 4096> toOuter{};

        void Close()
        {
            asio::error_code ignored;
            outer.close(ignored);
            inner.close(ignored);
        }
        void Forward(asio::ip::tcp::socket& from, asio::ip::tcp::socket& to, std::array<char, 4096>& buffer)
        {
            // The captured self keeps the pair alive, and with it the sockets and buffer held by
            // reference.
            from.async_read_some(asio::buffer(buffer), [self = shared_from_this(), &from, &to, &buffer](
                                                           asio::error_code error, std::size_t got) {
                if (error)
                    return self->Close();
                // The next read starts only after this write is done, so the buffer is not
                // overwritten while in use.
                asio::async_write(to, asio::buffer(buffer.data(), got),
                                  [self, &from, &to, &buffer](asio::error_code error, std::size_t) {
                                      if (error)
                                          return self->Close();
                                      self->Forward(from, to, buffer);
                                  });
            });
        }
    };

    void Accept()
    {
        auto pair = std::make_shared<Pair>(io_);
        acceptor_.async_accept(pair->outer, [this, pair](asio::error_code error) {
            if (error)
                return;
            pair->inner.async_connect(target_, [pair](asio::error_code error) {
                if (error)
                    return pair->Close();
                pair->Forward(pair->outer, pair->inner, pair->toInner);
                pair->Forward(pair->inner, pair->outer, pair->toOuter);
            });
            // Listed before the connection to the target is complete, so a cut closes half-made
            // pairs too.
            pairs_.push_back(pair);
            Accept();
        });
    }

    asio::ip::tcp::endpoint target_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::vector<std::shared_ptr<Pair>> pairs_;
    std::thread thread_;
};

}  // namespace tethertest
