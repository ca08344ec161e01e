#pragma once

// One session between two managers, over TCP or a stream the program
// carries (Transport.h): the pairing handshake (CPace), then sealed,
// length-prefixed frames carrying messages, requests with their replies and
// time limits, a bounded send queue and a keepalive. Every member runs on the
// manager's I/O thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio.hpp>

#include "Cpace.h"
#include "Crypto.h"
#include "Transport.h"
#include "Wire.h"

namespace tether {

struct LinkLimits {
    std::chrono::milliseconds FirstFrameDeadline{1000};  // server: accept to hello
    std::chrono::milliseconds AuthDeadline{2000};        // server: hello to proof
    std::chrono::milliseconds KeepAliveInterval{2500};   // a ping when this much passed
    std::chrono::milliseconds DeadAfter{10000};          // silence that closes the link
    std::size_t MaxQueuedBytes = 16u << 20;              // a peer that stops reading is cut off
};

enum class RequestOutcome { Reply, Timeout, LinkLost };

struct RequestResult {
    RequestOutcome Outcome = RequestOutcome::LinkLost;
    wire::Status Status = wire::Status::Failed;
    std::optional<wire::Incoming> Reply;  // args: status, then the body

    // The resource a reply carries after its status; none when unreadable.
    std::optional<wire::ResourceDesc> ReplyResource() const;
};

class Link;

// What the client of a link proved: the pairing code, or one of the
// credentials a manager keeps besides it (Credentials.h).
enum class CredentialKind { Code, Ticket, Key };

struct ChosenCredential {
    crypto::SharedSecret Secret;
    CredentialKind Kind = CredentialKind::Code;
};

// Why a server takes no proof from an address for now, and for how long.
struct ProofLockOut {
    wire::RefusalReason Reason{};
    std::chrono::seconds Left{0};
};

class LinkOwner {
public:
    virtual ~LinkOwner() = default;
    virtual void OnLinkAuthenticated(const std::shared_ptr<Link>& link) = 0;
    // This side found the peer's proof wrong, or the peer reported that our
    // proof was wrong.
    virtual void OnLinkAuthFailed(const std::shared_ptr<Link>& link) = 0;
    virtual void OnLinkMessage(const std::shared_ptr<Link>& link, wire::Incoming& message) = 0;
    virtual void OnLinkClosed(const std::shared_ptr<Link>& link) = 0;
    // A client left the handshake after the server's share without a proof.
    virtual void OnProofMissing(const asio::ip::address& peer) = 0;
    // Delay before a server answers a hello from this address (failed proofs).
    virtual std::chrono::milliseconds ShareDelay(const asio::ip::address& peer) = 0;
    // Server: set while this address may have no more proofs checked (its
    // own budget of failed proofs, or the one in all, is used up; or, for a
    // proof of the code, first pairings are closed to it).
    // `byCode`: the client proves the code, not a ticket or a key.
    virtual std::optional<ProofLockOut> LockedOut(const asio::ip::address& peer, bool byCode) = 0;
    // Client: takes one proof from this side's budget of unconfirmed proofs;
    // false when none is left (the proof is not sent). Each taken proof is
    // answered once: confirmed or not.
    virtual bool TakeProofBudget() = 0;
    virtual void OnProofAnswered(bool confirmed) = 0;
    // May this link hold `more` bytes of unfinished frames? The bytes held
    // by all links together are capped; false closes the link.
    virtual bool RoomForFrameBytes(const Link& link, std::size_t more) = 0;
    // Server: the secret a Hello names besides the code (a ticket is spent
    // by this); none when unknown or expired.
    virtual std::optional<ChosenCredential> TakeCredential(const std::string& name) = 0;
};

class Link : public std::enable_shared_from_this<Link> {
public:
    enum class Role { Client, Server };
    using ReplyHandler = std::function<void(RequestResult&)>;

    Link(asio::io_context& io, std::unique_ptr<Transport> transport, Role role, crypto::SharedSecret code,
         std::string localId, LinkLimits limits, LinkOwner* owner);

    // Server side: the transport is connected. Client side: connects first
    // and gives up when not authenticated within `limit` (default: twice the
    // authentication deadline).
    void StartServer();
    void StartClient(const asio::ip::tcp::endpoint& endpoint,
                     std::optional<std::chrono::milliseconds> limit = std::nullopt);

    // Any thread: sending is serialised by the link's send lock.
    void Send(const wire::Outgoing& message);
    void Reply(std::uint32_t id, wire::Status status, wire::ArgWriter body = wire::ArgWriter(wire::MsgType::Reply));
    // Any thread, before it runs an action the peer asked for: the messages
    // it sends on this link meanwhile (the action's change notices) wait and
    // leave with the thread's next reply, in one send, so the peer is woken
    // once for both. Whatever another thread sends, and a request, takes
    // them first, so the order on the link is the order they were sent in.
    void HoldSendsUntilReply();
    // Any thread: sends a request; the handler runs on the I/O thread with
    // the reply, or with LinkLost. No time limit: the caller keeps its own
    // and calls Forget when it gives up. Returns the request id (0: lost).
    std::uint32_t Call(const wire::Outgoing& message, ReplyHandler handler);
    void Forget(std::uint32_t id);
    // I/O thread: a request with a time limit of its own.
    void Request(const wire::Outgoing& message, std::chrono::milliseconds timeout, ReplyHandler handler);
    void Close();  // I/O thread
    // I/O thread: closed to make room for other handshakes; this is no
    // failure of the peer's address.
    void Evict();

    Role GetRole() const { return role_; }
    bool Authenticated() const { return state_ == State::Open; }
    bool Closed() const { return state_ == State::Closed; }
    bool AuthFailed() const { return authFailed_; }
    bool FellSilent() const { return fellSilent_; }  // closed by the keepalive
    bool HeardFrom() const { return heardFrom_; }    // a whole frame arrived
    // Client: closed before its proof because this side's budget of
    // unconfirmed proofs was used up.
    bool OutOfProofBudget() const { return outOfProofBudget_; }
    // Client: our proof went out (the server could test one guess with it).
    bool ProofSent() const { return proofSent_; }
    // Client: the server took no proof from us for now, and said why.
    const std::optional<ProofLockOut>& Refusal() const { return refusal_; }
    std::size_t HeldBytes() const { return received_.capacity(); }  // the receive buffer
    // Server: what the client proved (the code until its Hello named another).
    CredentialKind Credential() const { return credential_; }
    // Server: takes this link's one chance to ask for a key; false when taken.
    bool TakeKeyRequest() { return !std::exchange(keyRequested_, true); }
    bool QueueEmpty();
    const std::string& PeerId() const { return peerId_; }  // claimed until authenticated
    const asio::ip::address& PeerAddress() const { return peerAddress_; }
    std::uint16_t PeerPort() const { return peerPort_; }

private:
    enum class State { Connecting, AwaitHello, AwaitShare, AwaitProof, AwaitServerProof, Open, Closed };

    void ReadFrame();
    void TakeFrames();  // handles every whole frame received so far
    void OnFrame(const char* data, std::size_t size);
    void OnHandshakeFrame(const wire::HandshakeFrame& frame);
    void OnHello(const wire::HandshakeFrame& frame);
    void OnShare(const wire::HandshakeFrame& frame);
    void OnProof(const wire::HandshakeFrame& frame);
    void OnSessionFrame(const char* data, std::size_t size);
    void BecomeOpen();
    void FailAuth(bool tellPeer);
    // Server: tells the client that no proof is taken from it for now; closes.
    void Refuse(const ProofLockOut& lockOut);
    static std::string Frame(const std::string& payload);
    void WriteRaw(const std::string& payload);  // handshake frames
    void SendLast(const std::string& payload);  // a refusal, right before Close, best effort
    void Transmit(std::string framed);          // send lock held
    void WriteNext();
    void ScheduleKeepAlive();

    asio::io_context& io_;
    std::unique_ptr<Transport> transport_;  // closed and written under the send lock
    Role role_;
    crypto::SharedSecret code_;
    std::string localId_;
    std::string peerId_;
    asio::ip::address peerAddress_;
    std::uint16_t peerPort_ = 0;
    LinkLimits limits_;
    LinkOwner* owner_;

    State state_ = State::Connecting;
    bool authFailed_ = false;
    bool fellSilent_ = false;
    bool heardFrom_ = false;
    bool evicted_ = false;
    bool outOfProofBudget_ = false;
    bool proofSent_ = false;
    CredentialKind credential_ = CredentialKind::Code;
    bool keyRequested_ = false;
    std::optional<ProofLockOut> refusal_;
    std::unique_ptr<crypto::cpace::Handshake> handshake_;  // until the link opens
    std::optional<crypto::SealingKey> receiveKey_;

    // The sending side, shared with the threads that send requests and replies.
    std::mutex sendMutex_;
    std::optional<crypto::SealingKey> sendKey_;
    bool sendClosed_ = false;
    std::thread::id holder_;  // the thread whose sends wait for its reply
    std::string held_;        // their frames, in order

    std::vector<char> received_;  // the first filled_ bytes are not yet taken as frames
    std::size_t filled_ = 0;
    std::size_t missing_ = 0;  // bytes still to come of the frame begun there

    std::deque<std::string> queue_;
    std::size_t queuedBytes_ = 0;
    bool writing_ = false;

    struct Pending {
        ReplyHandler Handler;
        std::shared_ptr<asio::steady_timer> Timer;  // io-thread requests only
    };
    std::map<std::uint32_t, Pending> pending_;
    std::uint32_t nextId_ = 1;

    asio::steady_timer authTimer_;
    asio::steady_timer shareTimer_;
    asio::steady_timer keepAliveTimer_;
    std::chrono::steady_clock::time_point lastReceive_;
};

}  // namespace tether
