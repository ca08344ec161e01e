#pragma once

// The working part of a tethering manager: its I/O thread with the discovery
// socket, the session listener and the links to other managers, its event
// queue, and the handling of every message a peer sends. Its code is split by
// job: ManagerCore.cpp (lifecycle, properties, own profiles),
// ManagerDiscovery.cpp, ManagerLinks.cpp, ManagerPairing.cpp and
// PeerMessages.cpp.

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "Credentials.h"
#include "EventQueue.h"
#include "FailedProofs.h"
#include "Link.h"
#include "Network.h"
#include "Wire.h"
#include "tether/TetheringManager.h"

namespace tether {

class ProfileCore;

using PeerProfile = std::pair<std::string, std::string>;  // manager identifier, profile identifier

// The one adapter kind: IPv4, UDP discovery, TCP sessions.
class NetworkAdapter : public TTetheringAdapter {
public:
    std::string AdapterType() const override { return "Network"; }
};

// Time limits of the framework (docs/protocol.md); the time scale shortens
// the request limit, the search and the profile discovery.
inline constexpr std::chrono::milliseconds kRequestLimit{10000};
inline constexpr std::chrono::milliseconds kSearchTime{2900};
inline constexpr std::chrono::milliseconds kProfileDiscoveryTime{5000};
inline constexpr int kPortRange = 20;
// A manager's name is cut to this many bytes, so an answer stays well within a datagram.
inline constexpr std::size_t kMaxNameBytes = 64;

class ManagerCore : public LinkOwner {
public:
    ManagerCore(TTetheringManager* owner, const TetheringSettings& settings);
    ~ManagerCore() override;

    // Announces the shutdown, disables and ends the threads (bounded).
    void Shutdown();

    // ---- properties (main thread) ----
    std::string Text() const;
    void SetText(const std::string& text);
    // The name in discovery answers and pairing: the set one, else the host name.
    std::string Name() const;
    void SetName(const std::string& name);
    // Raises ETetheringException for a code that PairingCodeProblem refuses;
    // keeps the code normalized.
    void SetPassword(const std::string& password);
    crypto::SharedSecret Code() const;
    std::string AllowedAdapters() const;
    // For the owner's thread, the only writer.
    const std::string& TextRef() const { return text_; }
    const std::string& AllowedAdaptersRef() const { return allowedAdapters_; }
    void SetAllowedAdapters(const std::string& adapters);
    bool SynchronizeEvents() const { return synchronizeEvents_; }
    void SetSynchronizeEvents(bool value) { synchronizeEvents_ = value; }
    bool Enabled() const { return enabled_; }
    bool TakesFirstPairings() const { return takesFirstPairings_; }
    void SetTakesFirstPairings(bool value) { takesFirstPairings_ = value; }
    void SetEnabled(bool value);
    // How long a request waits for its reply (any thread).
    std::chrono::milliseconds RequestLimit() const { return requestLimit_; }
    const std::string& Identifier() const { return identifier_; }
    // Only while disabled (the I/O thread reads it once enabled).
    void SetIdentifier(const std::string& identifier);
    TTetheringAdapter* Adapter() { return &adapter_; }

    TTetheringManagerInfoList PairedManagers;
    TTetheringManagerInfoList RemoteManagers;
    TTetheringProfileInfoList RemoteProfiles;

    // ---- operations ----
    void DiscoverManagers(const std::string& target);
    void PairManager(const TTetheringManagerInfo& info);
    void UnPairManager(const TTetheringManagerInfo& info);
    void DiscoverProfiles(const TTetheringManagerInfo& info);
    std::map<std::string, std::string> PairedAddresses() const;
    void RememberPairedAddress(const std::string& managerIdentifier, const std::string& connectionString);

    // ---- streams and credentials (ManagerCredentials.cpp) ----
    void AcceptStream(std::shared_ptr<TTetheringStream> stream, const std::string& peerAddress);
    void UseKeys(const std::string& keyFile);
    TTetheringManager::TPairingTicket NewPairingTicket(std::chrono::milliseconds lifetime);
    void ForgetKeys();
    std::size_t KeyCount() const;

    // ---- for profiles ----
    void AddProfile(const std::shared_ptr<ProfileCore>& profile);
    void RemoveProfile(const ProfileCore* profile);
    // Sends a request to a manager and waits for the outcome. With an
    // endpoint, a link is opened when none exists. `notSent` tells that no
    // link could be had, so nothing went out.
    RequestResult Request(const std::string& managerIdentifier, std::optional<asio::ip::tcp::endpoint> endpoint,
                          const wire::Outgoing& message, bool& notSent);
    // The same without waiting (ManagerRequests.cpp): sends from this thread
    // and returns; `complete` runs once, on the I/O thread when the reply,
    // the time limit or the loss of the link ends the request, or on this
    // thread when nothing could be sent.
    using RequestCompletion = std::function<void(RequestResult& result, bool notSent)>;
    void RequestAsync(const std::string& managerIdentifier, std::optional<asio::ip::tcp::endpoint> endpoint,
                      const wire::Outgoing& message, RequestCompletion complete);
    // Sends a message without waiting (change notices, disconnects).
    void Notify(const std::string& managerIdentifier, wire::Outgoing message);
    // Queues a profile or manager event (ManagerEvents.cpp).
    void PostEvent(bool synchronize, std::function<void()> event);
    // Queues an event that a message of `link` raises, carrying `bytes` of
    // the peer's data. What a link's events hold while they wait to be raised
    // is bounded, and what all links' events hold in all: a link over its
    // bound is closed, as is the link that holds the most when the bound in
    // all is reached. A peer that sends faster than the program handles its
    // events is cut off, as one that does not read is. I/O thread; false
    // when the link was closed instead.
    bool PostLinkEvent(const std::shared_ptr<Link>& link, bool synchronize, std::size_t bytes,
                       std::function<void()> event);
    std::optional<asio::ip::tcp::endpoint> EndpointOf(const TTetheringProfileInfo& profile) const;
    [[noreturn]] void ThrowDisabled() const;

    // LinkOwner (I/O thread)
    void OnLinkAuthenticated(const std::shared_ptr<Link>& link) override;
    void OnLinkAuthFailed(const std::shared_ptr<Link>& link) override;
    void OnLinkMessage(const std::shared_ptr<Link>& link, wire::Incoming& message) override;
    void OnLinkClosed(const std::shared_ptr<Link>& link) override;
    void OnProofMissing(const asio::ip::address& peer) override;
    std::chrono::milliseconds ShareDelay(const asio::ip::address& peer) override;
    std::optional<ProofLockOut> LockedOut(const asio::ip::address& peer, bool byCode) override;
    bool TakeProofBudget() override;
    // When this side may send a proof again (its budget of unconfirmed proofs).
    std::chrono::seconds ProofBudgetWait();
    void OnProofAnswered(bool confirmed) override;
    bool RoomForFrameBytes(const Link& link, std::size_t more) override;
    std::optional<ChosenCredential> TakeCredential(const std::string& name) override;

private:
    using LinkWaiter = std::function<void(const std::shared_ptr<Link>& link, bool authFailed)>;

    // Lifecycle. Runs `work` on the I/O thread and waits until it has run.
    // Work that the I/O thread has not begun within a few seconds is dropped
    // and never runs, so `work` may refer to the caller's locals; returns
    // whether it ran.
    bool RunOnIo(std::function<void()> work);
    // I/O thread:
    void DrainThenStop(std::chrono::steady_clock::time_point deadline, std::shared_ptr<std::promise<void>> done);
    bool StartNetwork(std::string& error);
    void StopNetwork();

    // This manager's own profiles.
    std::vector<std::shared_ptr<ProfileCore>> Profiles() const;
    std::shared_ptr<ProfileCore> FindProfile(const std::string& identifier) const;
    std::vector<wire::ProfileDesc> VisibleProfiles() const;

    // Discovery (I/O thread).
    void ReceiveDatagram();
    void OnDatagram(std::size_t size);
    wire::ManagerDesc Describe() const;
    TTetheringManagerInfo InfoOf(const wire::ManagerDesc& desc, const asio::ip::address& address);

    // Links (I/O thread).
    void Accept();
    // Accepting failed (out of descriptors, say): the waiting connection is
    // taken with the spare descriptor and closed, then accepting pauses.
    void OnAcceptError(const asio::error_code& error);
    // Caps the authenticated links per peer manager, per address and in all
    // after `link` joined them; the newcomer is always kept.
    void CapAuthenticatedLinks(const std::shared_ptr<Link>& link);
    void WithLink(const std::string& managerIdentifier, const std::optional<asio::ip::tcp::endpoint>& endpoint,
                  LinkWaiter waiter);
    // A server link on an accepted connection or a stream from `peer`.
    void StartServerLink(std::unique_ptr<Transport> transport, const asio::ip::address& peer);
    // Makes room for a new server handshake from `peer` (caps per address and in all).
    void MakeRoomForHandshake(const asio::ip::address& peer);
    void CountFailedProof(const asio::ip::address& peer, bool checked);
    bool Proven(const asio::ip::address& peer) const;
    void OnPeerGone(const std::string& managerIdentifier);
    // The last link to a manager closed: a paired manager gets one prompt
    // attempt to open it again (none after keepalive silence); when that
    // fails, or a different manager answers there, it counts as shut down.
    void OnLinkLost(const std::string& managerIdentifier, bool fellSilent);
    void OnLinkDead(const std::string& managerIdentifier);
    // Connects again, on a new link, the connections and subscriptions our
    // profiles held with that manager's profiles on the lost one.
    void AskAgainForHeld(const std::string& managerIdentifier, const std::shared_ptr<Link>& link);
    std::optional<TTetheringManagerInfo> PairedManager(const std::string& managerIdentifier);

    // Pairing and profile discovery (I/O thread).
    struct Pairing;
    // Tries the pairing's next address on a link of its own; a later one
    // starts when it fails or has not proved the code within a moment.
    void TryPairingAddress(const std::shared_ptr<Pairing>& pairing);
    void OnPairingLink(const std::shared_ptr<Pairing>& pairing, const std::shared_ptr<Link>& link, bool closed);
    // Says why a pairing ended without pairing (OnAuthErrorFromRemote, or
    // OnError with OnPairingFailed).
    void ReportPairingFailure(const Pairing& pairing);
    void RaisePairingFailed(const TTetheringManagerInfo& info, const TPairingFailure& failure);
    // An address of that manager took our proof and did not pair: later
    // pairings try the others first.
    void RememberTried(const std::string& managerIdentifier, const asio::ip::tcp::endpoint& endpoint);
    void SendPair(const TTetheringManagerInfo& info, const std::shared_ptr<Link>& link);
    void StartProfileDiscovery(const TTetheringManagerInfo& info);
    void OnShutdownNotice(const std::string& managerIdentifier);
    void LearnProfiles(const std::string& managerIdentifier, const asio::ip::address& address,
                       std::uint16_t sessionPort, const std::vector<wire::ProfileDesc>& profiles);

    // Messages from peers (I/O thread).
    void HandleProfileRequest(const std::shared_ptr<Link>& link, wire::Incoming& message);
    // A remote asks for a key of its own.
    void HandleKeyRequest(const std::shared_ptr<Link>& link, const wire::Incoming& message);
    // Writes the keys held now to the key file, if there is one (any thread).
    void SaveKeys();
    // Raises the profile's resource update for a value `from` published;
    // with `onlyIfChanged`, not when the item already holds that value. A
    // profile that conflates its updates keeps one waiting per resource.
    // `link`: where the value came from, when it counts against its bound.
    void PostResourceUpdate(const std::shared_ptr<ProfileCore>& profile, const std::string& from,
                            wire::ResourceDesc resource, bool onlyIfChanged,
                            const std::shared_ptr<Link>& link = nullptr);

    template <typename Handler, typename... Args>
    void RaiseManagerEvent(Handler TTetheringManager::*handler, Args... args)
    {
        PostEvent(synchronizeEvents_, [this, handler, args...] {
            if (owner_->*handler)
                (owner_->*handler)(owner_, args...);
        });
    }

    TTetheringManager* owner_;
    TetheringSettings settings_;
    std::chrono::milliseconds requestLimit_;
    std::string identifier_;  // written only while disabled
    NetworkAdapter adapter_;
    std::atomic<bool> synchronizeEvents_{true};
    std::atomic<bool> enabled_{false};
    std::atomic<bool> takesFirstPairings_{true};
    bool shutDown_ = false;

    mutable std::mutex mutex_;  // the fields below up to the I/O part
    std::string text_;
    std::string name_;           // empty: the host name
    crypto::SharedSecret code_;  // the pairing code; null when none is set
    std::string allowedAdapters_ = "Network";
    std::vector<std::shared_ptr<ProfileCore>> profiles_;
    std::map<PeerProfile, TTetheringProfileInfo> learned_;  // remote profiles known from pairing or discovery
    std::map<std::string, std::string> pairedAddresses_;    // where each manager was last paired
    std::string keyFile_;                                   // where keys are kept; empty: nowhere
    bool keysOn_ = false;                                   // remotes may ask for keys

    Credentials credentials_;  // pairing tickets and keys (its own lock)

    // I/O thread only from here.
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    LinkLimits limits_;
    asio::ip::udp::socket udp_;
    asio::ip::tcp::acceptor acceptor_;
    std::uint16_t sessionPort_ = 0;
    // Discovery: the datagram being received, the answer budgets (in all
    // and per source address), the search with every answer it had.
    // Room for the largest datagram, so none arrives cut short: a cut one
    // is an error on Windows (and completes twice under Wine).
    std::array<char, 65536> datagram_{};
    asio::ip::udp::endpoint datagramSender_;
    struct AnswerBudget {
        std::chrono::steady_clock::time_point Window;
        int Answers = 0;
    };
    double answerBytes_ = 0;  // what answers in all may still send
    std::chrono::steady_clock::time_point answerBytesAt_;
    std::map<asio::ip::address, AnswerBudget> sourceBudgets_;
    std::uint32_t searchId_ = 0;
    bool searching_ = false;
    std::vector<TTetheringManagerInfo> searchAnswers_;  // every (identifier, address) answer
    // Addresses of each manager in the last search, in the order they answered;
    // read by PairManager from the main thread.
    std::mutex candidatesMutex_;
    std::map<std::string, std::vector<std::string>> candidates_;
    std::map<std::string, std::set<asio::ip::tcp::endpoint>> triedBefore_;  // RememberTried
    asio::steady_timer searchTimer_;
    std::vector<std::unique_ptr<asio::steady_timer>> searchRepeats_;  // the search sent again
    asio::steady_timer drainTimer_;                                   // shutdown: waits for the send queues to empty
    // Links: every open one, including those still proving the code.
    std::set<std::shared_ptr<Link>> allLinks_;
    std::vector<std::shared_ptr<Link>> handshakes_;  // server links still proving, oldest first
    // Authenticated, by peer manager; changed on the I/O thread under the
    // lock, read by requesting threads under it.
    std::mutex linksMutex_;
    std::map<std::string, std::shared_ptr<Link>> links_;
    struct Opening {
        std::shared_ptr<Link> Client;
        std::vector<LinkWaiter> Waiters;
    };
    std::map<std::string, Opening> opening_;  // client links being made, by expected peer
    // Client links of pairings, each with what to do when it opens or closes.
    std::map<std::shared_ptr<Link>, std::function<void(bool closed)>> pairingLinks_;
    std::vector<std::shared_ptr<Link>> authenticated_;  // open links, oldest first
    std::size_t maxLinks_ = 0;                          // authenticated links in all (from the descriptor limit)
    tavlore::os::SpareDescriptor spareDescriptor_;      // given up when accepting runs out of descriptors
    asio::steady_timer acceptTimer_;
    std::chrono::milliseconds acceptPause_{0};
    std::chrono::steady_clock::time_point lastAcceptFailure_;
    FailedProofs failedProofs_;
    std::map<asio::ip::address, std::chrono::steady_clock::time_point> proven_;  // proved the code, when
    // This side's proofs: those not yet answered and the unconfirmed ones
    // of the last minute.
    int proofsInFlight_ = 0;
    std::deque<std::chrono::steady_clock::time_point> unconfirmedProofs_;

    // What the events of each link hold while they wait (ManagerEvents.cpp).
    struct EventBacklog;
    std::map<const Link*, std::shared_ptr<EventBacklog>> eventBacklogs_;  // I/O thread
    std::shared_ptr<std::atomic<std::size_t>> waitingEventBytes_ = std::make_shared<std::atomic<std::size_t>>(0);

    EventQueue events_;
    std::thread ioThread_;
};

}  // namespace tether
