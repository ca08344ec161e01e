#pragma once

// A hand-driven TCP peer for attack tests: raw frames, or the real handshake
// (when it knows the password) followed by sealed frames it can tamper with.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "Crypto.h"
#include "Wire.h"

namespace tethertest {

namespace wire = tether::wire;
namespace crypto = tether::crypto;

class RawPeer {
public:
    explicit RawPeer(std::uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("raw peer cannot connect to port " + std::to_string(port));
    }
    ~RawPeer() { ::close(fd_); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    void SendBytes(const std::string& bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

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

    // Runs the client side of the handshake. Returns false when the server's
    // proof does not match our password.
    bool Authenticate(const std::string& password, const std::string& id = "raw-peer")
    {
        psk_ = crypto::DerivePairingKey(password);
        transcript_.ClientNonce = crypto::RandomNonce();
        transcript_.ClientId = id;
        SendFrame(wire::EncodeHello(transcript_.ClientNonce, id));
        auto payload = ReadFrame();
        if (!payload)
            return false;
        auto challenge = wire::DecodeHandshake(payload->data(), payload->size());
        if (!challenge || challenge->Kind != wire::HandshakeKind::Challenge)
            return false;
        transcript_.ServerNonce = challenge->NonceValue;
        transcript_.ServerId = challenge->ManagerIdentifier;
        if (!crypto::ProofsEqual(challenge->ProofValue, crypto::ServerProof(psk_, transcript_)))
            return false;
        SendFrame(wire::EncodeProof(crypto::ClientProof(psk_, transcript_)));
        const auto keys = crypto::DeriveSessionKeys(psk_, transcript_, true);
        send_.emplace(keys.Send);
        receive_.emplace(keys.Receive);
        return true;
    }

    std::string Sealed(const wire::Outgoing& message, std::uint32_t id)
    {
        return Framed(send_->Seal(wire::EncodeMessage(message, id)));
    }

    void SendSealed(const wire::Outgoing& message, std::uint32_t id) { SendBytes(Sealed(message, id)); }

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

    // One recv once data (or the close) arrives before the deadline: its
    // result, or nullopt when the deadline passes first.
    std::optional<ssize_t> ReceiveBefore(std::chrono::steady_clock::time_point deadline, char* buffer, std::size_t size)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        return ::recv(fd_, buffer, size, 0);
    }

    int fd_ = -1;
    crypto::Key psk_{};
    crypto::Transcript transcript_;
    std::optional<crypto::SealingKey> send_;
    std::optional<crypto::SealingKey> receive_;
};

}  // namespace tethertest
