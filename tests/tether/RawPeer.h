#pragma once

// A hand-driven peer for attack and interop tests, over TCP or over a
// stream the framework takes from the test (PipeStream): raw frames, or the
// handshake of docs/protocol.md (when it knows the code or a credential)
// followed by sealed frames it can tamper with. Its handshake is written
// from that document on libsodium alone, apart from the framework's own, so
// the two check each other.

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Crypto.h"
#include "RawSocket.h"
#include "Wire.h"
#include "tether/TetheringStream.h"

namespace tethertest {

namespace wire = tether::wire;
namespace crypto = tether::crypto;

inline const std::string kRawPeerId = "{0A0B0C0D-0000-4000-8000-00000000AB01}";

// A stream in memory between the framework (TTetheringStream) and a test's
// RawPeer: what the framework sends waits here for the peer to read; what the
// peer sends goes to the framework when it asks.
class PipeStream : public tether::TTetheringStream {
public:
    void Receive(std::function<void(std::optional<std::string>)> received) override
    {
        std::unique_lock lock(mutex_);
        if (toFramework_.empty() && !ended_) {
            waiting_ = std::move(received);
            return;
        }
        std::optional<std::string> bytes;
        if (!toFramework_.empty()) {
            bytes = std::move(toFramework_.front());
            toFramework_.pop_front();
        }
        lock.unlock();
        received(std::move(bytes));
    }
    void Send(std::string bytes, std::function<void(bool)> sent) override
    {
        {
            std::lock_guard lock(mutex_);
            fromFramework_ += bytes;
        }
        changed_.notify_all();
        if (sent)
            sent(!closed_);
    }
    void Close() override
    {
        std::function<void(std::optional<std::string>)> waiting;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            waiting = std::move(waiting_);
            waiting_ = nullptr;
        }
        changed_.notify_all();
        if (waiting)
            waiting(std::nullopt);  // as a stream that ended
    }

    // The peer's side: bytes for the framework, or the stream's end.
    void Push(std::optional<std::string> bytes)
    {
        std::unique_lock lock(mutex_);
        if (!bytes)
            ended_ = true;
        else
            toFramework_.push_back(std::move(*bytes));
        if (!waiting_)
            return;
        auto received = std::move(waiting_);
        waiting_ = nullptr;
        std::optional<std::string> next;
        if (!toFramework_.empty()) {
            next = std::move(toFramework_.front());
            toFramework_.pop_front();
        }
        lock.unlock();
        received(std::move(next));
    }
    // Up to `size` bytes the framework sent: their count, 0 once the
    // framework closed and all was read, nullopt when nothing came in time.
    std::optional<long> Take(std::chrono::steady_clock::time_point deadline, char* buffer, std::size_t size)
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [&] { return !fromFramework_.empty() || closed_; }))
            return std::nullopt;
        const std::size_t n = std::min(size, fromFramework_.size());
        std::copy_n(fromFramework_.begin(), n, buffer);
        fromFramework_.erase(0, n);
        return static_cast<long>(n);
    }
    bool Closed()
    {
        std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> toFramework_;
    std::string fromFramework_;
    std::function<void(std::optional<std::string>)> waiting_;
    bool ended_ = false;
    bool closed_ = false;
};

class RawPeer {
public:
    // Over a stream the framework takes (TTetheringManager::AcceptStream).
    explicit RawPeer(std::shared_ptr<PipeStream> pipe) : pipe_(std::move(pipe)) {}

    // `from`: the local address to connect from (any loopback address).
    explicit RawPeer(std::uint16_t port, const char* from = nullptr)
    {
        using tavlore::test::RawSocket;
        socket_ = from ? RawSocket::Bound(RawSocket::Type::Stream, from)
                       : RawSocket::Connected({"127.0.0.1", port});  // bound by the system
        if (!socket_.Valid())
            throw std::runtime_error(from ? std::string("raw peer cannot bind to ") + from
                                          : "raw peer cannot connect to port " + std::to_string(port));
        if (from && !socket_.Connect({"127.0.0.1", port}))
            throw std::runtime_error("raw peer cannot connect to port " + std::to_string(port));
        socket_.SetNonBlocking(true);  // every wait below has a limit
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // Sends the bytes, waiting 10 s at most for room.
    void SendBytes(const std::string& bytes)
    {
        if (pipe_)
            pipe_->Push(bytes);
        else
            (void)socket_.SendAll(bytes, std::chrono::seconds(10));
    }

    // Bytes sent that the other side has not read yet (0 once it closed);
    // nullopt where the system cannot tell.
    std::optional<std::size_t> Unread() const { return pipe_ ? std::nullopt : socket_.Unsent(); }

    static std::string Framed(const std::string& payload)
    {
        const auto n = static_cast<std::uint32_t>(payload.size());
        std::string framed{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                           static_cast<char>(n)};
        return framed + payload;
    }
    void SendFrame(const std::string& payload) { SendBytes(Framed(payload)); }

    // The next frame's payload; nullopt when the peer closed or nothing came in time.
    std::optional<std::string> ReadFrame(std::chrono::milliseconds limit = std::chrono::milliseconds(3000))
    {
        std::string header;
        if (!ReadExactly(header, 4, limit))
            return std::nullopt;
        const std::uint32_t n = (std::uint32_t{static_cast<unsigned char>(header[0])} << 24) |
                                (std::uint32_t{static_cast<unsigned char>(header[1])} << 16) |
                                (std::uint32_t{static_cast<unsigned char>(header[2])} << 8) |
                                std::uint32_t{static_cast<unsigned char>(header[3])};
        std::string body;
        if (n > (8u << 20) || !ReadExactly(body, n, limit))
            return std::nullopt;
        return body;
    }

    // True when the other side closes the connection within the limit
    // (everything it still sends is read and dropped).
    bool ClosedWithin(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        char buffer[4096];
        for (;;) {
            const auto got = ReceiveBefore(deadline, buffer, sizeof buffer);
            if (!got)
                return false;
            if (*got <= 0)
                return true;
        }
    }

    // ---- the handshake, from docs/protocol.md ----

    static std::string Lv(const std::string& data)
    {
        std::string out;
        std::size_t n = data.size();
        do {
            const auto low = static_cast<unsigned char>(n & 0x7f);
            n >>= 7;
            out.push_back(static_cast<char>(n ? low | 0x80 : low));
        } while (n);
        return out + data;
    }
    static std::string Bytes(const unsigned char* data, std::size_t size)
    {
        return std::string(reinterpret_cast<const char*>(data), size);
    }
    static std::string Sha512(const std::string& data)
    {
        unsigned char out[64];
        crypto_hash_sha512(out, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        return Bytes(out, 64);
    }

    // The client's first message: Hello with a fresh sid and share, proving
    // `code` (the pairing code, or the secret of the credential named).
    std::string Hello(const std::string& code, const std::string& id, const std::string& credential = "")
    {
        code_ = code;
        id_ = id;
        randombytes_buf(sid_.data(), sid_.size());
        const std::string dsi = "CPaceRistretto255";
        const std::string channel = "tavlore.tether.3";
        const std::size_t used = Lv(dsi).size() + Lv(code).size() + 1;
        const std::string zeros(used < 128 ? 128 - used : 0, '\0');
        const std::string hash = Sha512(Lv(dsi) + Lv(code) + Lv(zeros) + Lv(channel) + Lv(Bytes(sid_.data(), 16)));
        unsigned char generator[32];
        crypto_core_ristretto255_from_hash(generator, reinterpret_cast<const unsigned char*>(hash.data()));
        crypto_core_ristretto255_scalar_random(scalar_);
        if (crypto_scalarmult_ristretto255(share_.data(), scalar_, generator) != 0)
            throw std::runtime_error("raw peer: no share from this generator");
        return wire::EncodeHello(sid_, share_, id, credential);
    }

    // Takes the server's Share: the proof to send, or nullopt when the share is unusable.
    std::optional<wire::Proof> OnShare(const wire::HandshakeFrame& share)
    {
        unsigned char k[32];
        if (crypto_scalarmult_ristretto255(k, scalar_, share.ShareValue.data()) != 0)
            return std::nullopt;
        serverId_ = share.ManagerIdentifier;
        const std::string isk =
            Sha512(Lv("CPaceRistretto255_ISK") + Lv(Bytes(sid_.data(), 16)) + Lv(Bytes(k, 32)) +
                   Lv(Bytes(share_.data(), 32)) + Lv(id_) + Lv(Bytes(share.ShareValue.data(), 32)) + Lv(serverId_));
        confirmKey_ = Sha512("tvth3 confirm" + isk).substr(0, 32);
        keyC2S_ = Sha512("tvth3 client-to-server" + isk).substr(0, 32);
        keyS2C_ = Sha512("tvth3 server-to-client" + isk).substr(0, 32);
        return Mac("client-proof");
    }

    wire::Proof Mac(const std::string& label) const
    {
        wire::Proof proof{};
        crypto_auth_hmacsha512256(proof.data(), reinterpret_cast<const unsigned char*>(label.data()), label.size(),
                                  reinterpret_cast<const unsigned char*>(confirmKey_.data()));
        return proof;
    }

    // Runs the client side of the handshake. Returns false when the server
    // refuses our proof or its own does not match.
    bool Authenticate(const std::string& code, const std::string& id = kRawPeerId, const std::string& credential = "")
    {
        SendFrame(Hello(code, id, credential));
        auto share = ReadHandshake();
        if (!share || share->Kind != wire::HandshakeKind::Share)
            return false;
        auto proof = OnShare(*share);
        if (!proof)
            return false;
        SendFrame(wire::EncodeProof(*proof));
        auto serverProof = ReadHandshake();
        if (!serverProof || serverProof->Kind != wire::HandshakeKind::Proof ||
            serverProof->ProofValue != Mac("server-proof"))
            return false;
        send_.emplace(KeyOf(keyC2S_));
        receive_.emplace(KeyOf(keyS2C_));
        return true;
    }

    std::optional<wire::HandshakeFrame> ReadHandshake()
    {
        auto payload = ReadFrame();
        if (!payload)
            return std::nullopt;
        return wire::DecodeHandshake(payload->data(), payload->size());
    }

    std::string Sealed(const wire::Outgoing& message, std::uint32_t id)
    {
        return Framed(send_->Seal(wire::EncodeMessage(message, id)));
    }

    void SendSealed(const wire::Outgoing& message, std::uint32_t id) { SendBytes(Sealed(message, id)); }
    void SendSealedPlain(const std::string& plain) { SendBytes(Framed(send_->Seal(plain))); }

    void SendReply(std::uint32_t id, wire::Status status, wire::ArgWriter body = wire::ArgWriter(wire::MsgType::Reply))
    {
        wire::Outgoing reply = wire::ArgWriter(wire::MsgType::Reply).UInt(static_cast<std::uint32_t>(status)).Done();
        wire::Outgoing rest = body.Done();
        reply.Args += rest.Args;
        reply.ArgCount += rest.ArgCount;
        SendSealed(reply, id);
    }

    // The next message that is not a ping; nullopt when the link ends.
    std::optional<wire::Incoming> ReadMessage(std::chrono::milliseconds limit = std::chrono::milliseconds(3000))
    {
        for (;;) {
            auto frame = ReadFrame(limit);
            if (!frame)
                return std::nullopt;
            auto plain = receive_->Open(frame->data(), frame->size());
            if (!plain)
                return std::nullopt;
            auto message = wire::DecodeMessage(plain->data(), plain->size());
            if (!message)
                return std::nullopt;
            if (message->Type != wire::MsgType::Ping)
                return message;
        }
    }

    // Reads sealed frames until the reply to `id` (pings are skipped).
    std::optional<wire::Incoming> ReadReply(std::uint32_t id)
    {
        for (int i = 0; i < 50; ++i) {
            auto frame = ReadFrame();
            if (!frame)
                return std::nullopt;
            auto plain = receive_->Open(frame->data(), frame->size());
            if (!plain)
                return std::nullopt;
            auto message = wire::DecodeMessage(plain->data(), plain->size());
            if (message && message->Type == wire::MsgType::Reply && message->Id == id)
                return message;
        }
        return std::nullopt;
    }

private:
    bool ReadExactly(std::string& out, std::size_t n, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        out.clear();
        char buffer[4096];
        while (out.size() < n) {
            const auto got = ReceiveBefore(deadline, buffer, std::min(sizeof buffer, n - out.size()));
            if (!got || *got <= 0)
                return false;
            out.append(buffer, static_cast<std::size_t>(*got));
        }
        return true;
    }

    // One receive once data (or the close) arrives before the deadline: its
    // result, or nullopt when the deadline passes first.
    std::optional<long> ReceiveBefore(std::chrono::steady_clock::time_point deadline, char* buffer, std::size_t size)
    {
        if (pipe_)
            return pipe_->Take(deadline, buffer, size);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !socket_.WaitReadable(left))
            return std::nullopt;
        return socket_.Receive(buffer, size);
    }

    static crypto::Key KeyOf(const std::string& bytes)
    {
        crypto::Key key{};
        std::copy(bytes.begin(), bytes.end(), key.begin());
        return key;
    }

    std::shared_ptr<PipeStream> pipe_;  // or a socket
    tavlore::test::RawSocket socket_;
    std::string code_;
    std::string id_;
    std::string serverId_;
    wire::Sid sid_{};
    wire::Share share_{};
    unsigned char scalar_[32]{};
    std::string confirmKey_, keyC2S_, keyS2C_;
    std::optional<crypto::SealingKey> send_;
    std::optional<crypto::SealingKey> receive_;
};

}  // namespace tethertest
