/*
 * Runs one session as a state machine: StartServer or StartClient sets a deadline and begins the
 * read loop, in which ReadFrame fills a buffer, TakeFrames cuts it into frames and OnFrame hands
 * them to the handshake or, once the link is open, to the message code. Sends go out under
 * sendMutex_ from whichever thread calls, while state_ and the receive buffer belong to the I/O
 * thread. The asynchronous handlers hold a shared_ptr to the link, so one must own it before it
 * starts. Failures end in Close, which settles waiting requests and tells the owner.
 */
#include "Link.h"

#include <algorithm>

#include "Log.h"

namespace tether {

namespace {
// What a thread's sends may hold back for its reply; more goes out at once.
constexpr std::size_t kMaxHeldBytes = 64u << 10;
}  // namespace

// `owner` is kept as a plain pointer and called up to the end of Close, so it must outlive the
// link.
Link::Link(asio::io_context& io, std::unique_ptr<Transport> transport, Role role, crypto::SharedSecret code,
           std::string localId, LinkLimits limits, LinkOwner* owner)
    : io_(io),
      transport_(std::move(transport)),
      role_(role),
      code_(std::move(code)),
      localId_(std::move(localId)),
      limits_(limits),
      owner_(owner),
      authTimer_(io),
      shareTimer_(io),
      keepAliveTimer_(io)
{
}

void Link::StartServer()
{
    const auto remote = transport_->Peer();
    if (!remote) {
        Close();
        return;
    }
    peerAddress_ = remote->address();
    peerPort_ = remote->port();
    transport_->Prepare();
    state_ = State::AwaitHello;
    // A first frame within FirstFrameDeadline, the proof within AuthDeadline
    // of the hello (the timer is set again then).
    authTimer_.expires_after(limits_.FirstFrameDeadline);
    // A cancelled or re-armed timer completes with an error, which is why only a wait without one
    // closes the link.
    authTimer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
        if (!error && !self->Authenticated())
            self->Close();
    });
    ReadFrame();
}

void Link::StartClient(const asio::ip::tcp::endpoint& endpoint, std::optional<std::chrono::milliseconds> limit)
{
    peerAddress_ = endpoint.address();
    peerPort_ = endpoint.port();
    // This one deadline is not set again on the client: with the default AuthDeadline of 2 s,
    // everything up to BecomeOpen has 4 s.
    state_ = State::Connecting;
    // Connecting, the server's possible delay and the handshake together.
    authTimer_.expires_after(limit.value_or(limits_.AuthDeadline * 2));
    authTimer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
        if (!error && !self->Authenticated())
            self->Close();
    });
    transport_->Connect(endpoint, [self = shared_from_this()](const asio::error_code& error, std::size_t) {
        // The deadline may have closed the link while it was connecting; going on would bring a
        // closed link back to life.
        if (self->Closed())
            return;
        if (error) {
            self->Close();
            return;
        }
        self->transport_->Prepare();
        self->handshake_ = std::make_unique<crypto::cpace::Handshake>(self->code_, true, self->localId_);
        const auto sid = crypto::cpace::Handshake::RandomSid();
        const auto share = self->handshake_->Start(sid);
        // Set before the hello leaves, so that the answer finds the state that accepts a Share.
        self->state_ = State::AwaitShare;
        self->WriteRaw(wire::EncodeHello(sid, share, self->localId_));
        self->ReadFrame();
    });
}

void Link::ReadFrame()
{
    // Whatever has arrived, in one read: a small frame comes whole, so it
    // costs one wake-up and one handler. The buffer of a large frame grows
    // as its bytes arrive (at most doubling), so announcing a frame costs
    // nothing; the bytes all links hold for unfinished frames are capped.
    constexpr std::size_t kReadSize = 4096;
    constexpr std::size_t kGrowStep = 64u << 10;
    // With nothing missing this reads 4096 bytes. With 1,000,000 missing and 4096 held it asks for
    // 65,536; with 800,000 missing and 200,000 held, for 200,000, which doubles the buffer.
    const std::size_t want = std::max(kReadSize, std::min(missing_, std::max(filled_, kGrowStep)));
    if (received_.size() < filled_ + want) {
        const std::size_t more = filled_ + want - received_.size();
        // The owner is asked only about the growth, and before the memory is taken.
        if (!owner_->RoomForFrameBytes(*this, more)) {
            DebugLog("link: no room left for unfinished frames, closing");
            Close();
            return;
        }
        received_.resize(filled_ + want);
    }
    // The read writes straight into received_, so nothing may resize the buffer until it
    // completes; the next read starts only after TakeFrames is done with it.
    transport_->ReadSome(received_.data() + filled_, want,
                         [self = shared_from_this()](const asio::error_code& error, std::size_t size) {
                             if (self->Closed())
                                 return;
                             if (error) {
                                 self->Close();
                                 return;
                             }
                             self->filled_ += size;
                             self->TakeFrames();
                             if (!self->Closed())
                                 self->ReadFrame();
                         });
}

void Link::TakeFrames()
{
    constexpr std::size_t kHeader = 4;  // the length of the frame that follows, big-endian
    constexpr std::size_t kKeptBuffer = 64u << 10;
    std::size_t used = 0;
    missing_ = 0;
    // Closed is tested on each round because handling a frame may close the link, and the frames
    // behind it must then not be handled.
    while (!Closed() && filled_ - used >= kHeader) {
        const auto* header = reinterpret_cast<const unsigned char*>(received_.data() + used);
        const std::uint32_t length = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                                     (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
        // Looked up for each frame: the proof that opens the link and the first sealed frame can
        // arrive in one read, and the second already has the larger limit.
        const std::size_t limit = Authenticated() ? wire::kMaxSessionFrame : wire::kMaxHandshakeFrame;
        if (length == 0 || length > limit) {
            DebugLog("link: frame length %u out of bounds, closing", length);
            Close();  // refused before room is made for its body
            return;
        }
        const std::size_t have = filled_ - used - kHeader;
        if (have < length) {
            // With 10 bytes held and a length of 20, 6 body bytes are here and 14 are missing;
            // ReadFrame sizes its next read by this.
            missing_ = length - have;  // the rest is still on its way
            break;
        }
        // Points into received_ without a copy, so it is valid only until the buffer is moved or
        // resized below.
        const char* body = received_.data() + used + kHeader;
        used += kHeader + length;
        // Any whole frame counts as a sign of life, whatever its content; the keepalive measures
        // silence from here.
        lastReceive_ = std::chrono::steady_clock::now();
        heardFrom_ = true;
        OnFrame(body, length);
    }
    // The start of the next frame moves to the front (when a frame was
    // taken: a frame still arriving stays where it is); room left by a large
    // frame is given back.
    if (used > 0) {
        // The target lies before the source because used > 0, so the overlapping ranges copy
        // correctly from front to back.
        std::copy(received_.begin() + static_cast<std::ptrdiff_t>(used),
                  received_.begin() + static_cast<std::ptrdiff_t>(filled_), received_.begin());
        filled_ -= used;
    }
    if (filled_ == 0 && received_.size() > kKeptBuffer) {
        received_.clear();
        received_.shrink_to_fit();
    }
}

void Link::OnFrame(const char* data, std::size_t size)
{
    if (state_ == State::Open) {
        OnSessionFrame(data, size);
        return;
    }
    auto frame = wire::DecodeHandshake(data, size);
    if (!frame) {
        DebugLog("link: malformed handshake frame, closing");
        Close();
        return;
    }
    OnHandshakeFrame(*frame);
}

// First the answers that end a handshake, each accepted only in the states where a client waits
// for one, then the one kind that each state expects. A frame that does not fit the state closes
// the link, so no step can be skipped or repeated.
void Link::OnHandshakeFrame(const wire::HandshakeFrame& frame)
{
    using wire::HandshakeKind;
    if (frame.Kind == HandshakeKind::AuthFailed && state_ == State::AwaitServerProof) {
        FailAuth(false);  // the peer found our proof wrong
        return;
    }
    if (frame.Kind == HandshakeKind::UnknownCredential && state_ == State::AwaitShare) {
        DebugLog("link: the server knows no such credential, closing");
        Close();
        return;
    }
    if (frame.Kind == HandshakeKind::Refused && (state_ == State::AwaitShare || state_ == State::AwaitServerProof)) {
        refusal_ = ProofLockOut{frame.Reason, std::chrono::seconds(frame.RetryAfterSeconds)};
        DebugLog("link: the server takes no proof from us for %u s, closing", frame.RetryAfterSeconds);
        Close();
        return;
    }
    const bool expected =
        (state_ == State::AwaitHello && frame.Kind == HandshakeKind::Hello) ||
        (state_ == State::AwaitShare && frame.Kind == HandshakeKind::Share) ||
        ((state_ == State::AwaitProof || state_ == State::AwaitServerProof) && frame.Kind == HandshakeKind::Proof);
    if (!expected) {
        DebugLog("link: handshake frame out of order, closing");
        Close();
        return;
    }
    switch (frame.Kind) {
        case HandshakeKind::Hello:
            OnHello(frame);
            return;
        case HandshakeKind::Share:
            OnShare(frame);
            return;
        // Only a Proof is left here, since `expected` let through no other kind.
        default:
            OnProof(frame);
    }
}

// Server: the client's share. Our share goes back, but no proof: the client
// proves the code first.
void Link::OnHello(const wire::HandshakeFrame& frame)
{
    if (frame.ManagerIdentifier == localId_) {
        DebugLog("link: hello with our own identifier, closing");
        Close();
        return;
    }
    // Asked before TakeCredential, so a refused hello does not spend a ticket. An empty Credential
    // means that the client will prove the pairing code.
    if (const auto lockOut = owner_->LockedOut(peerAddress_, frame.Credential.empty())) {
        Refuse(*lockOut);
        return;
    }
    peerId_ = frame.ManagerIdentifier;
    if (!frame.Credential.empty()) {
        // Not a guess of anything: unknown, expired and spent credentials
        // are told apart from a wrong proof and cost the address nothing.
        auto credential = owner_->TakeCredential(frame.Credential);
        if (!credential) {
            DebugLog("link: hello names an unknown credential, closing");
            SendLast(wire::EncodeUnknownCredential());
            Close();
            return;
        }
        // Replaces the pairing code for this link only, and must come before the handshake below
        // is built from it.
        code_ = std::move(credential->Secret);
        credential_ = credential->Kind;
    }
    handshake_ = std::make_unique<crypto::cpace::Handshake>(code_, false, localId_);
    const auto share = handshake_->Start(frame.SessionId);
    if (!handshake_->Finish(frame.ShareValue, peerId_)) {
        DebugLog("link: the client's share is no usable element, closing");
        Close();
        return;
    }
    // From this state on, Close reports a link that ends without a proof as a missing one.
    state_ = State::AwaitProof;
    // Setting the timer again cancels the wait for the first frame. The new deadline starts now,
    // so a delayed Share uses up part of it.
    authTimer_.expires_after(limits_.AuthDeadline);
    authTimer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
        if (!error && !self->Authenticated())
            self->Close();  // did not prove the code in time
    });
    // Holds its own copy of the share, because it may run from the timer after this method has
    // returned, and checks again that the link is still open to sending.
    auto sendShare = [self = shared_from_this(), share] {
        if (!self->Closed())
            self->WriteRaw(wire::EncodeShare(share, self->localId_));
    };
    const auto delay = owner_->ShareDelay(peerAddress_);
    if (delay.count() <= 0) {
        sendShare();
        return;
    }
    shareTimer_.expires_after(delay);
    shareTimer_.async_wait([sendShare](const asio::error_code& error) {
        if (!error)
            sendShare();
    });
}

// Client: the server's share; we prove the code and wait for its proof.
void Link::OnShare(const wire::HandshakeFrame& frame)
{
    if (frame.ManagerIdentifier == localId_) {
        DebugLog("link: the server answers with our own identifier (a reflected handshake), closing");
        Close();
        return;
    }
    peerId_ = frame.ManagerIdentifier;
    // Checked before a proof is taken from the budget, so an unusable share costs nothing.
    if (!handshake_->Finish(frame.ShareValue, peerId_)) {
        DebugLog("link: the server's share is no usable element, closing");
        Close();
        return;
    }
    // Every proof lets its receiver test one guess of the code, so this
    // side sends a bounded number that go unconfirmed.
    if (!owner_->TakeProofBudget()) {
        DebugLog("link: no unconfirmed proofs left this minute, closing before the proof");
        outOfProofBudget_ = true;
        Close();
        return;
    }
    // The state that makes Close report the proof as unconfirmed is set right after the budget was
    // charged. Each proof taken is thus answered once: by OnProof when the server's proof is
    // right, otherwise by Close.
    state_ = State::AwaitServerProof;
    proofSent_ = true;
    WriteRaw(wire::EncodeProof(handshake_->OwnProof()));
}

// Serves both ends: the server checks the client's proof and then sends its own; the client checks
// the server's answer.
void Link::OnProof(const wire::HandshakeFrame& frame)
{
    // Asked again although OnHello asked already: other links from this address may have used up
    // the budget in the meantime.
    if (const auto lockOut = state_ == State::AwaitProof
                                 ? owner_->LockedOut(peerAddress_, credential_ == CredentialKind::Code)
                                 : std::nullopt) {
        Refuse(*lockOut);  // not checked, so it cannot count as a guess
        return;
    }
    if (!handshake_->CheckPeerProof(frame.ProofValue)) {
        // Only the server tells its peer; a client that finds the server's proof wrong just
        // closes.
        FailAuth(state_ == State::AwaitProof);
        return;
    }
    if (state_ == State::AwaitServerProof) {
        state_ = State::Open;  // answered: Close no longer counts it as unconfirmed
        owner_->OnProofAnswered(true);
    }
    // The server's proof leaves only after the client's was found right, so a client with a wrong
    // code gets nothing to test guesses on. It must also precede BecomeOpen, which destroys
    // handshake_.
    if (state_ == State::AwaitProof)
        WriteRaw(wire::EncodeProof(handshake_->OwnProof()));
    BecomeOpen();
}

void Link::FailAuth(bool tellPeer)
{
    // Set before Close, which would otherwise report the same failure again as a missing proof.
    authFailed_ = true;
    if (tellPeer) {
        // Has to go before Close, after which nothing is sent.
        SendLast(wire::EncodeAuthFailed());  // the peer learns at once that the codes differ
    }
    owner_->OnLinkAuthFailed(shared_from_this());
    Close();
}

void Link::Refuse(const ProofLockOut& lockOut)
{
    DebugLog("link: no failed proofs left this minute for this address or in all; refusing");
    SendLast(wire::EncodeRefused(lockOut.Reason, static_cast<std::uint32_t>(lockOut.Left.count())));
    Close();
}

void Link::BecomeOpen()
{
    // Both roles use offset 0 for sending and kKeyBytes for receiving, so the keys must come
    // ordered as this side sees them, its sending key first.
    const auto keys = handshake_->SessionKeys();
    {
        // Other threads test sendKey_ under this lock to learn whether they may send. receiveKey_
        // needs none, as only the I/O thread uses it.
        std::lock_guard lock(sendMutex_);
        sendKey_.emplace(keys, 0);
    }
    receiveKey_.emplace(keys, crypto::cpace::kKeyBytes);
    handshake_.reset();  // wipes the scalar and the intermediate key
    state_ = State::Open;
    authTimer_.cancel();
    lastReceive_ = std::chrono::steady_clock::now();
    ScheduleKeepAlive();
    // Comes last, so the owner can already send on the link from within this call.
    owner_->OnLinkAuthenticated(shared_from_this());
}

void Link::OnSessionFrame(const char* data, std::size_t size)
{
    auto plain = receiveKey_->Open(data, size);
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
    // Covers the owner's handling too: a WireError thrown while it reads the arguments closes this
    // link and does not reach the I/O loop.
    try {
        // A ping needs no answer; its arrival was already noted in TakeFrames.
        if (message->Type == wire::MsgType::Ping)
            return;
        if (message->Type == wire::MsgType::Reply) {
            std::optional<Pending> found;
            {
                std::lock_guard lock(sendMutex_);
                auto it = pending_.find(message->Id);
                if (it == pending_.end())
                    return;  // its request timed out
                // Moved out under the lock but called after it is released, because a handler may
                // send on this link and sendMutex_ is not recursive. Removing the entry also makes
                // a timeout that is already on its way find nothing.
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

// Puts the payload's length before it in the big-endian form that TakeFrames reads: 300 bytes give
// 00 00 01 2C.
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

// Goes past the queue, because the Close that follows drops whatever is still queued.
void Link::SendLast(const std::string& payload)
{
    std::lock_guard lock(sendMutex_);
    if (!sendClosed_)
        transport_->SendLast(Frame(payload));
}

void Link::WriteRaw(const std::string& payload)
{
    std::lock_guard lock(sendMutex_);
    Transmit(Frame(payload));
}

// Sends at once when nothing is in flight, otherwise queues for WriteNext. A caller must seal and
// transmit under one hold of the lock, or frames could leave in another order than they were
// sealed in.
void Link::Transmit(std::string framed)
{
    if (sendClosed_)
        return;
    // Held frames were sealed earlier, so they have to leave ahead of this one.
    if (!held_.empty()) {
        held_ += framed;  // sent before it, so first
        framed = std::move(held_);
        held_.clear();
    }
    if (queuedBytes_ + framed.size() > limits_.MaxQueuedBytes) {
        DebugLog("link: peer does not read, send queue over its limit, closing");
        // Sending stops at once, but Close is posted: it takes the lock held here and belongs to
        // the I/O thread. Requests still waiting get their LinkLost from it.
        sendClosed_ = true;
        asio::post(io_, [self = shared_from_this()] { self->Close(); });
        return;
    }
    // With older bytes queued or being written, a direct send would overtake them.
    if (!writing_ && queue_.empty()) {
        // Nothing in flight: send at once from this thread, which saves a
        // hand-over to the I/O thread on every request and reply.
        const std::ptrdiff_t sent = transport_->SendNow(framed.data(), framed.size());
        if (sent == static_cast<std::ptrdiff_t>(framed.size()))
            return;
        if (sent < 0) {
            sendClosed_ = true;
            asio::post(io_, [self = shared_from_this()] { self->Close(); });
            return;
        }
        // If 1000 of 1500 bytes went out, only the other 500 are queued; if none did, the whole
        // frame is.
        if (sent > 0)
            framed.erase(0, static_cast<std::size_t>(sent));
    }
    queuedBytes_ += framed.size();
    queue_.push_back(std::move(framed));
    // The flag stays set until WriteNext finds the queue empty, so one chain of writes runs at a
    // time.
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
        // Appending to a deque leaves references to its elements valid, so the write can use the
        // string without the lock or a copy.
        front = &queue_.front();  // stays in place while others append
    }
    transport_->Write(*front, [self = shared_from_this()](const asio::error_code& error, std::size_t) {
        // Close has emptied the queue by then, so there would be no front to take off.
        if (self->Closed())
            return;
        if (error) {
            self->Close();
            return;
        }
        {
            std::lock_guard lock(self->sendMutex_);
            // Subtracted only when the write is complete, so bytes in flight still count towards
            // MaxQueuedBytes.
            self->queuedBytes_ -= self->queue_.front().size();
            self->queue_.pop_front();
        }
        self->WriteNext();
    });
}

// A frame being written is still in the queue and counts; frames held for a reply do not.
bool Link::QueueEmpty()
{
    std::lock_guard lock(sendMutex_);
    return queue_.empty();
}

void Link::Send(const wire::Outgoing& message)
{
    std::lock_guard lock(sendMutex_);
    // Before the link opens and after it closes, the message is dropped and the caller is not
    // told.
    if (!sendKey_ || sendClosed_)
        return;
    // Id 0 marks a message that is no request; Call never gives it out.
    std::string framed = Frame(sendKey_->Seal(wire::EncodeMessage(message, 0)));
    // With 60 KiB held, a frame of 8 KiB does not fit: Transmit sends both, held bytes first, and
    // later sends of this thread are held again.
    if (holder_ == std::this_thread::get_id() && held_.size() + framed.size() <= kMaxHeldBytes) {
        held_ += framed;
        return;
    }
    Transmit(std::move(framed));
}

// The same thread must call Reply afterwards, since otherwise its messages stay until something
// else is transmitted. There is one holder at a time; a second thread calling this replaces the
// first.
void Link::HoldSendsUntilReply()
{
    std::lock_guard lock(sendMutex_);
    holder_ = std::this_thread::get_id();
}

std::optional<wire::ResourceDesc> RequestResult::ReplyResource() const
{
    if (!Reply)
        return std::nullopt;
    try {
        // Argument 0 is the status, so the body starts at 1.
        return Reply->Resource(1);
    } catch (const wire::WireError&) {
        return std::nullopt;
    }
}

std::uint32_t Link::Call(const wire::Outgoing& message, ReplyHandler handler)
{
    std::unique_lock lock(sendMutex_);
    if (!sendKey_ || sendClosed_) {
        // The handler runs right here, on the calling thread and before Call returns, with the
        // default outcome LinkLost. The lock is released first so that it may use the link.
        lock.unlock();
        RequestResult lost;
        handler(lost);
        return 0;
    }
    const std::uint32_t id = nextId_++;
    // After 4294967295 the counter wraps to 0, which means "lost" to callers and "no request" on
    // the wire, so it is skipped.
    if (nextId_ == 0)
        nextId_ = 1;
    // Stored before the request leaves and under the same lock, so even the fastest reply finds
    // its entry.
    pending_.emplace(id, Pending{std::move(handler), nullptr});
    Transmit(Frame(sendKey_->Seal(wire::EncodeMessage(message, id))));
    return id;
}

// Does not run the handler, and a later reply is ignored. A handler that was already taken out of
// pending_ still runs.
void Link::Forget(std::uint32_t id)
{
    std::lock_guard lock(sendMutex_);
    pending_.erase(id);
}

void Link::Request(const wire::Outgoing& message, std::chrono::milliseconds timeout, ReplyHandler handler)
{
    const std::uint32_t id = Call(message, std::move(handler));
    // Call has already run the handler with LinkLost.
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
    // The wait holds the link and the id but not the timer, which lives in the pending entry.
    // Reply, timeout and Close each remove that entry under the lock before running the handler,
    // so it runs only once.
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
    // The status becomes argument 0 and the body's arguments follow it, the order in which
    // OnSessionFrame and ReplyResource read them.
    wire::Outgoing reply = wire::ArgWriter(wire::MsgType::Reply).UInt(static_cast<std::uint32_t>(status)).Done();
    wire::Outgoing rest = body.Done();
    reply.Args += rest.Args;
    reply.ArgCount += rest.ArgCount;
    std::lock_guard lock(sendMutex_);
    // Cleared only by the thread that asked to hold; another thread's reply sends what is held so
    // far but leaves the holding in force.
    if (holder_ == std::this_thread::get_id())
        holder_ = {};  // what it held leaves with this reply
    if (sendKey_ && !sendClosed_)
        Transmit(Frame(sendKey_->Seal(wire::EncodeMessage(reply, id))));
}

// Checks for silence, sends a ping and sets itself again. With the defaults it looks every 2.5 s,
// so a peer is closed between 10 and about 12.5 s after its last frame.
void Link::ScheduleKeepAlive()
{
    keepAliveTimer_.expires_after(limits_.KeepAliveInterval);
    keepAliveTimer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
        if (error || self->Closed())
            return;
        if (std::chrono::steady_clock::now() - self->lastReceive_ > self->limits_.DeadAfter) {
            DebugLog("link: peer silent too long, closing");
            // Set before Close, so the owner can see the cause in OnLinkClosed.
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
    // Makes a second call harmless, including one from a handler or owner callback run further
    // down.
    if (state_ == State::Closed)
        return;
    // A client that took the share and left without proving anything counts
    // against its address like a failed proof (unless it was closed to make
    // room). A proof of ours that got no confirmation counts against ours.
    const bool proofMissing = role_ == Role::Server && state_ == State::AwaitProof && !authFailed_ && !evicted_;
    const bool proofUnconfirmed = role_ == Role::Client && state_ == State::AwaitServerProof;
    // Both conditions above read the old state, so they have to be worked out before this.
    state_ = State::Closed;
    authTimer_.cancel();
    shareTimer_.cancel();
    keepAliveTimer_.cancel();
    handshake_.reset();
    std::map<std::uint32_t, Pending> pending;
    {
        // Under the send lock, so no other thread sends on a closing socket.
        std::lock_guard lock(sendMutex_);
        sendClosed_ = true;
        transport_->Close();
        queue_.clear();
        queuedBytes_ = 0;
        // The requests are taken out under the lock and answered below without it, because their
        // handlers may call back into the link.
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
    if (proofUnconfirmed)
        owner_->OnProofAnswered(false);
    // Last of all, when the requests and the proof are settled and the owner may let go of the
    // link.
    owner_->OnLinkClosed(shared_from_this());
}

void Link::Evict()
{
    // Has to be set before Close, which reads it to spare the address a missing proof.
    evicted_ = true;
    Close();
}

}  // namespace tether
