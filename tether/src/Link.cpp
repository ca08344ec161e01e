#include "Link.h"

#include <sys/socket.h>

#include <cerrno>

#include "Log.h"

namespace tether {

Link::Link(asio::io_context& io, asio::ip::tcp::socket socket, Role role, const crypto::Key& psk, std::string localId,
           LinkLimits limits, LinkOwner* owner)
    : io_(io),
      socket_(std::move(socket)),
      role_(role),
      psk_(psk),
      localId_(std::move(localId)),
      limits_(limits),
      owner_(owner),
      authTimer_(io),
      challengeTimer_(io),
      keepAliveTimer_(io)
{
}

void Link::StartServer()
{
    asio::error_code ec;
    auto remote = socket_.remote_endpoint(ec);
    if (ec) {
        Close();
        return;
    }
    peerAddress_ = remote.address();
    socket_.set_option(asio::ip::tcp::no_delay(true), ec);
    state_ = State::AwaitHello;
    authTimer_.expires_after(limits_.AuthDeadline);
    authTimer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
        if (!error && !self->Authenticated())
            self->Close();  // did not prove the password in time
    });
    ReadFrame();
}

void Link::StartClient(const asio::ip::tcp::endpoint& endpoint)
{
    peerAddress_ = endpoint.address();
    state_ = State::Connecting;
    // Connecting, the server's possible delay and the handshake together.
    authTimer_.expires_after(limits_.AuthDeadline * 2);
    authTimer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
        if (!error && !self->Authenticated())
            self->Close();
    });
    socket_.async_connect(endpoint, [self = shared_from_this()](const asio::error_code& error) {
        if (self->Closed())
            return;
        if (error) {
            self->Close();
            return;
        }
        asio::error_code ec;
        self->socket_.set_option(asio::ip::tcp::no_delay(true), ec);
        self->transcript_.ClientNonce = crypto::RandomNonce();
        self->transcript_.ClientId = self->localId_;
        self->state_ = State::AwaitChallenge;
        self->WriteRaw(wire::EncodeHello(self->transcript_.ClientNonce, self->localId_));
        self->ReadFrame();
    });
}

void Link::ReadFrame()
{
    asio::async_read(
        socket_, asio::buffer(header_), [self = shared_from_this()](const asio::error_code& error, std::size_t) {
            if (self->Closed())
                return;
            if (error) {
                self->Close();
                return;
            }
            const std::uint32_t length = (std::uint32_t{self->header_[0]} << 24) |
                                         (std::uint32_t{self->header_[1]} << 16) |
                                         (std::uint32_t{self->header_[2]} << 8) | std::uint32_t{self->header_[3]};
            const std::size_t limit = self->Authenticated() ? wire::kMaxSessionFrame : wire::kMaxHandshakeFrame;
            if (length == 0 || length > limit) {
                DebugLog("link: frame length %u out of bounds, closing", length);
                self->Close();  // refused before anything is allocated for it
                return;
            }
            self->body_.resize(length);
            asio::async_read(self->socket_, asio::buffer(self->body_),
                             [self](const asio::error_code& bodyError, std::size_t) {
                                 if (self->Closed())
                                     return;
                                 if (bodyError) {
                                     self->Close();
                                     return;
                                 }
                                 self->lastReceive_ = std::chrono::steady_clock::now();
                                 self->OnFrame();
                                 if (!self->Closed())
                                     self->ReadFrame();
                             });
        });
}

void Link::OnFrame()
{
    if (state_ == State::Open) {
        OnSessionFrame();
        return;
    }
    auto frame = wire::DecodeHandshake(body_.data(), body_.size());
    if (!frame) {
        DebugLog("link: malformed handshake frame, closing");
        Close();
        return;
    }
    OnHandshakeFrame(*frame);
}

void Link::OnHandshakeFrame(const wire::HandshakeFrame& frame)
{
    using wire::HandshakeKind;
    switch (state_) {
        case State::AwaitHello: {
            if (frame.Kind != HandshakeKind::Hello) {
                Close();
                return;
            }
            peerId_ = frame.ManagerIdentifier;
            transcript_.ClientNonce = frame.NonceValue;
            transcript_.ClientId = frame.ManagerIdentifier;
            transcript_.ServerNonce = crypto::RandomNonce();
            transcript_.ServerId = localId_;
            state_ = State::AwaitProof;
            auto sendChallenge = [self = shared_from_this()] {
                if (self->Closed())
                    return;
                self->WriteRaw(wire::EncodeChallenge(self->transcript_.ServerNonce, self->localId_,
                                                     crypto::ServerProof(self->psk_, self->transcript_)));
            };
            const auto delay = owner_->ChallengeDelay(peerAddress_);
            if (delay.count() <= 0) {
                sendChallenge();
            } else {
                challengeTimer_.expires_after(delay);
                challengeTimer_.async_wait([sendChallenge](const asio::error_code& error) {
                    if (!error)
                        sendChallenge();
                });
            }
            return;
        }
        case State::AwaitChallenge: {
            if (frame.Kind != HandshakeKind::Challenge) {
                Close();
                return;
            }
            peerId_ = frame.ManagerIdentifier;
            transcript_.ServerNonce = frame.NonceValue;
            transcript_.ServerId = frame.ManagerIdentifier;
            if (!crypto::ProofsEqual(frame.ProofValue, crypto::ServerProof(psk_, transcript_))) {
                FailAuth(true);
                return;
            }
            WriteRaw(wire::EncodeProof(crypto::ClientProof(psk_, transcript_)));
            BecomeOpen();
            return;
        }
        case State::AwaitProof: {
            if (frame.Kind == HandshakeKind::AuthFailed) {
                FailAuth(false);
                return;
            }
            if (frame.Kind != HandshakeKind::Proof ||
                !crypto::ProofsEqual(frame.ProofValue, crypto::ClientProof(psk_, transcript_))) {
                FailAuth(false);
                return;
            }
            BecomeOpen();
            return;
        }
        default:
            Close();
    }
}

void Link::FailAuth(bool tellPeer)
{
    authFailed_ = true;
    if (tellPeer) {
        // Best effort: the peer learns at once that the passwords differ.
        const std::string frame = wire::EncodeAuthFailed();
        std::string framed(4, '\0');
        framed[3] = static_cast<char>(frame.size());
        framed += frame;
        asio::error_code ec;
        socket_.non_blocking(true, ec);
        asio::write(socket_, asio::buffer(framed), ec);
    }
    owner_->OnLinkAuthFailed(shared_from_this());
    Close();
}

void Link::BecomeOpen()
{
    const auto keys = crypto::DeriveSessionKeys(psk_, transcript_, role_ == Role::Client);
    {
        std::lock_guard lock(sendMutex_);
        sendKey_.emplace(keys.Send);
    }
    receiveKey_.emplace(keys.Receive);
    state_ = State::Open;
    authTimer_.cancel();
    lastReceive_ = std::chrono::steady_clock::now();
    ScheduleKeepAlive();
    owner_->OnLinkAuthenticated(shared_from_this());
}

void Link::OnSessionFrame()
{
    auto plain = receiveKey_->Open(body_.data(), body_.size());
    if (!plain) {
        DebugLog("link: sealed frame does not open (tampered, replayed or reordered), closing");
        Close();
        return;
    }
    auto message = wire::DecodeMessage(plain->data(), plain->size());
    if (!message) {
        DebugLog("link: malformed message, closing");
        Close();
        return;
    }
    try {
        if (message->Type == wire::MsgType::Ping)
            return;
        if (message->Type == wire::MsgType::Reply) {
            std::optional<Pending> found;
            {
                std::lock_guard lock(sendMutex_);
                auto it = pending_.find(message->Id);
                if (it == pending_.end())
                    return;  // its request timed out
                found = std::move(it->second);
                pending_.erase(it);
            }
            Pending& pending = *found;
            if (pending.Timer)
                pending.Timer->cancel();
            RequestResult result;
            result.Outcome = RequestOutcome::Reply;
            result.Status = static_cast<wire::Status>(message->UInt(0));
            result.Reply = std::move(message);
            pending.Handler(result);
            return;
        }
        owner_->OnLinkMessage(shared_from_this(), *message);
    } catch (const wire::WireError& error) {
        DebugLog("link: %s, closing", error.what());
        Close();
    }
}

std::string Link::Frame(const std::string& payload)
{
    std::string framed;
    framed.reserve(payload.size() + 4);
    const auto length = static_cast<std::uint32_t>(payload.size());
    framed.push_back(static_cast<char>(length >> 24));
    framed.push_back(static_cast<char>(length >> 16));
    framed.push_back(static_cast<char>(length >> 8));
    framed.push_back(static_cast<char>(length));
    framed += payload;
    return framed;
}

void Link::WriteRaw(const std::string& payload)
{
    std::lock_guard lock(sendMutex_);
    Transmit(Frame(payload));
}

void Link::Transmit(std::string framed)
{
    if (sendClosed_)
        return;
    if (queuedBytes_ + framed.size() > limits_.MaxQueuedBytes) {
        DebugLog("link: peer does not read, send queue over its limit, closing");
        sendClosed_ = true;
        asio::post(io_, [self = shared_from_this()] { self->Close(); });
        return;
    }
    if (!writing_ && queue_.empty()) {
        // Nothing in flight: send at once from this thread, which saves a
        // hand-over to the I/O thread on every request and reply.
        const ssize_t sent = ::send(socket_.native_handle(), framed.data(), framed.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(framed.size()))
            return;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            sendClosed_ = true;
            asio::post(io_, [self = shared_from_this()] { self->Close(); });
            return;
        }
        if (sent > 0)
            framed.erase(0, static_cast<std::size_t>(sent));
    }
    queuedBytes_ += framed.size();
    queue_.push_back(std::move(framed));
    if (!writing_) {
        writing_ = true;
        asio::post(io_, [self = shared_from_this()] { self->WriteNext(); });
    }
}

void Link::WriteNext()
{
    const std::string* front;
    {
        std::lock_guard lock(sendMutex_);
        if (queue_.empty() || sendClosed_) {
            writing_ = false;
            return;
        }
        front = &queue_.front();  // stays in place while others append
    }
    asio::async_write(socket_, asio::buffer(*front),
                      [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                          if (self->Closed())
                              return;
                          if (error) {
                              self->Close();
                              return;
                          }
                          {
                              std::lock_guard lock(self->sendMutex_);
                              self->queuedBytes_ -= self->queue_.front().size();
                              self->queue_.pop_front();
                          }
                          self->WriteNext();
                      });
}

bool Link::QueueEmpty()
{
    std::lock_guard lock(sendMutex_);
    return queue_.empty();
}

void Link::Send(const wire::Outgoing& message)
{
    std::lock_guard lock(sendMutex_);
    if (!sendKey_ || sendClosed_)
        return;
    Transmit(Frame(sendKey_->Seal(wire::EncodeMessage(message, 0))));
}

std::uint32_t Link::Call(const wire::Outgoing& message, ReplyHandler handler)
{
    std::unique_lock lock(sendMutex_);
    if (!sendKey_ || sendClosed_) {
        lock.unlock();
        RequestResult lost;
        handler(lost);
        return 0;
    }
    const std::uint32_t id = nextId_++;
    if (nextId_ == 0)
        nextId_ = 1;
    pending_.emplace(id, Pending{std::move(handler), nullptr});
    Transmit(Frame(sendKey_->Seal(wire::EncodeMessage(message, id))));
    return id;
}

void Link::Forget(std::uint32_t id)
{
    std::lock_guard lock(sendMutex_);
    pending_.erase(id);
}

void Link::Request(const wire::Outgoing& message, std::chrono::milliseconds timeout, ReplyHandler handler)
{
    const std::uint32_t id = Call(message, std::move(handler));
    if (id == 0)
        return;
    auto timer = std::make_shared<asio::steady_timer>(io_, timeout);
    {
        std::lock_guard lock(sendMutex_);
        auto it = pending_.find(id);
        if (it == pending_.end())
            return;  // already answered or lost
        it->second.Timer = timer;
    }
    timer->async_wait([self = shared_from_this(), id](const asio::error_code& error) {
        if (error)
            return;
        std::optional<Pending> pending;
        {
            std::lock_guard lock(self->sendMutex_);
            auto it = self->pending_.find(id);
            if (it == self->pending_.end())
                return;
            pending = std::move(it->second);
            self->pending_.erase(it);
        }
        RequestResult result;
        result.Outcome = RequestOutcome::Timeout;
        pending->Handler(result);
    });
}

void Link::Reply(std::uint32_t id, wire::Status status, wire::ArgWriter body)
{
    wire::Outgoing reply = wire::ArgWriter(wire::MsgType::Reply).UInt(static_cast<std::uint32_t>(status)).Done();
    wire::Outgoing rest = body.Done();
    reply.Args += rest.Args;
    reply.ArgCount += rest.ArgCount;
    std::lock_guard lock(sendMutex_);
    if (sendKey_ && !sendClosed_)
        Transmit(Frame(sendKey_->Seal(wire::EncodeMessage(reply, id))));
}

void Link::ScheduleKeepAlive()
{
    keepAliveTimer_.expires_after(limits_.KeepAliveInterval);
    keepAliveTimer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
        if (error || self->Closed())
            return;
        if (std::chrono::steady_clock::now() - self->lastReceive_ > self->limits_.DeadAfter) {
            DebugLog("link: peer silent too long, closing");
            self->fellSilent_ = true;
            self->Close();
            return;
        }
        self->Send(wire::ArgWriter(wire::MsgType::Ping).Done());
        self->ScheduleKeepAlive();
    });
}

void Link::Close()
{
    if (state_ == State::Closed)
        return;
    // A client that took the challenge and left without proving anything
    // counts like a failed proof, so harvesting challenges is slowed down.
    const bool proofMissing = role_ == Role::Server && state_ == State::AwaitProof && !authFailed_;
    state_ = State::Closed;
    authTimer_.cancel();
    challengeTimer_.cancel();
    keepAliveTimer_.cancel();
    std::map<std::uint32_t, Pending> pending;
    {
        // Under the send lock, so no other thread sends on a closing socket.
        std::lock_guard lock(sendMutex_);
        sendClosed_ = true;
        asio::error_code ec;
        socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        queue_.clear();
        queuedBytes_ = 0;
        pending = std::move(pending_);
        pending_.clear();
    }
    for (auto& [id, request] : pending) {
        if (request.Timer)
            request.Timer->cancel();
        RequestResult lost;
        request.Handler(lost);
    }
    if (proofMissing)
        owner_->OnProofMissing(peerAddress_);
    owner_->OnLinkClosed(shared_from_this());
}

}  // namespace tether
