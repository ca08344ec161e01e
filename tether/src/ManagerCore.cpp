#include "ManagerCore.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

#include <future>

#include "Log.h"
#include "ProfileCore.h"
#include "Synchronize.h"

namespace tether {

namespace {

using namespace std::chrono_literals;
using wire::MsgType;
using wire::Status;

constexpr std::size_t kMaxUnauthenticated = 32;  // links still proving the password
constexpr std::size_t kMaxSearchAnswers = 256;
constexpr int kMaxAnswersPerSecond = 200;

std::chrono::milliseconds Scaled(std::chrono::milliseconds value, double scale)
{
    return std::max(std::chrono::milliseconds(1),
                    std::chrono::milliseconds(static_cast<long long>(static_cast<double>(value.count()) * scale)));
}

std::string HostName()
{
    // At most 64 bytes, so an answer stays well within a datagram.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "";
    return std::string(name).substr(0, 64);
}

// Broadcast addresses of the up IPv4 interfaces that can broadcast.
std::vector<asio::ip::address_v4> BroadcastAddresses()
{
    std::vector<asio::ip::address_v4> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP) ||
            !(entry->ifa_flags & IFF_BROADCAST) || (entry->ifa_flags & IFF_LOOPBACK) || !entry->ifa_broadaddr)
            continue;
        const auto* broadcast = reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr);
        addresses.emplace_back(ntohl(broadcast->sin_addr.s_addr));
    }
    ::freeifaddrs(list);
    return addresses;
}

std::string ConnectionString(const asio::ip::address& address, std::uint16_t port)
{
    return address.to_string() + ":" + std::to_string(port);
}

std::optional<asio::ip::tcp::endpoint> ParseConnection(const std::string& text)
{
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    asio::error_code ec;
    const auto address = asio::ip::make_address_v4(text.substr(0, colon), ec);
    if (ec)
        return std::nullopt;
    try {
        const int port = std::stoi(text.substr(colon + 1));
        if (port <= 0 || port > 65535)
            return std::nullopt;
        return asio::ip::tcp::endpoint(address, static_cast<std::uint16_t>(port));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

template <typename T>
auto MakeList(const std::vector<T>& items)
{
    using List = std::conditional_t<std::is_same_v<T, TTetheringManagerInfo>, TTetheringManagerInfoList,
                                    TTetheringProfileInfoList>;
    List list;
    list.Modify([&](std::vector<T>& entries) { entries = items; });
    return list;
}

}  // namespace

ManagerCore::ManagerCore(TTetheringManager* owner, const TetheringSettings& settings)
    : owner_(owner),
      settings_(settings),
      identifier_(crypto::RandomIdentifier()),
      work_(asio::make_work_guard(io_)),
      udp_(io_),
      acceptor_(io_),
      searchTimer_(io_),
      drainTimer_(io_)
{
    if (!(settings_.TimeScale > 0.0 && settings_.TimeScale <= 1.0))
        settings_.TimeScale = 1.0;
    if (settings_.PortBase == 0)
        settings_.PortBase = kDefaultPortBase;
    password_ = settings_.Password;
    if (settings_.KeepAliveMs > 0) {
        limits_.DeadAfter = std::chrono::milliseconds(settings_.KeepAliveMs);
        limits_.KeepAliveInterval = std::max(limits_.DeadAfter / 4, std::chrono::milliseconds(10));
    }
    ioThread_ = std::thread([this] {
        for (;;) {
            try {
                io_.run();
                return;
            } catch (const std::exception& error) {
                DebugLog("I/O handler raised (ignored): %s", error.what());
            }
        }
    });
}

ManagerCore::~ManagerCore()
{
    Shutdown();
}

void ManagerCore::Shutdown()
{
    if (shutDown_)
        return;
    shutDown_ = true;
    if (enabled_) {
        // Announce on every authenticated link, give the frames a moment to
        // leave, then close everything.
        auto sent = std::make_shared<std::promise<void>>();
        auto future = sent->get_future();
        asio::post(io_, [this, sent] {
            for (const auto& link : allLinks_)
                if (link->Authenticated())
                    link->Send(wire::ArgWriter(MsgType::Shutdown).Done());
            DrainThenStop(std::chrono::steady_clock::now() + 500ms, sent);
        });
        future.wait_for(3s);
    }
    // Links are closed, so a handler blocked in a request resumes; then the
    // delivery thread can end (the main thread keeps the hand-over going).
    events_.Stop();
    for (const auto& profile : Profiles())
        profile->SetManager(nullptr);
    {
        std::lock_guard lock(mutex_);
        profiles_.clear();
    }
    RunOnIo([this] { StopNetwork(); });
    work_.reset();
    io_.stop();
    if (ioThread_.joinable())
        ioThread_.join();
}

void ManagerCore::DrainThenStop(std::chrono::steady_clock::time_point deadline,
                                std::shared_ptr<std::promise<void>> done)
{
    bool drained = true;
    for (const auto& link : allLinks_)
        drained = drained && link->QueueEmpty();
    if (drained || std::chrono::steady_clock::now() > deadline) {
        StopNetwork();
        done->set_value();
        return;
    }
    drainTimer_.expires_after(5ms);
    drainTimer_.async_wait([this, deadline, done](const asio::error_code&) { DrainThenStop(deadline, done); });
}

void ManagerCore::RunOnIo(std::function<void()> work)
{
    if (io_.stopped())
        return;
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    asio::post(io_, [work = std::move(work), done] {
        try {
            work();
        } catch (...) {
        }
        done->set_value();
    });
    future.wait_for(5s);
}

void ManagerCore::PostEvent(bool synchronize, std::function<void()> event)
{
    events_.Post(synchronize, std::move(event));
}

// ---- properties -------------------------------------------------------------

std::string ManagerCore::Text() const
{
    std::lock_guard lock(mutex_);
    return text_;
}

void ManagerCore::SetText(const std::string& text)
{
    std::lock_guard lock(mutex_);
    text_ = text.substr(0, wire::kMaxText);
}

void ManagerCore::SetPassword(const std::string& password)
{
    std::lock_guard lock(mutex_);
    password_ = password;
}

std::string ManagerCore::AllowedAdapters() const
{
    std::lock_guard lock(mutex_);
    return allowedAdapters_;
}

void ManagerCore::SetAllowedAdapters(const std::string& adapters)
{
    std::lock_guard lock(mutex_);
    allowedAdapters_ = adapters;
}

void ManagerCore::ThrowDisabled() const
{
    throw ETetheringException("Manager " + identifier_ + " is disabled");
}

// ---- enabling ---------------------------------------------------------------

void ManagerCore::SetEnabled(bool value)
{
    if (value == enabled_ || shutDown_)
        return;
    if (!value) {
        RunOnIo([this] { StopNetwork(); });
        return;
    }
    std::string password;
    std::string adapters;
    {
        std::lock_guard lock(mutex_);
        password = password_;
        adapters = allowedAdapters_;
    }
    // Adapter names are separated by commas or semicolons; only "Network" exists.
    std::vector<std::string> errors;
    bool wantsNetwork = false;
    std::size_t start = 0;
    while (start <= adapters.size()) {
        auto end = adapters.find_first_of(",;", start);
        if (end == std::string::npos)
            end = adapters.size();
        std::string name = adapters.substr(start, end - start);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (name == "Network")
            wantsNetwork = true;
        else if (!name.empty())
            errors.push_back("Adapter " + name + " is not supported");
        start = end + 1;
    }
    if (wantsNetwork) {
        std::string error;
        if (password.empty()) {
            errors.push_back("Adapter Network: no pairing password is set (TETHER_PASSWORD or the config file)");
        } else {
            const crypto::Key psk = crypto::DerivePairingKey(password);
            RunOnIo([this, psk, &error] {
                psk_ = psk;
                if (StartNetwork(error))
                    enabled_ = true;
            });
            if (!enabled_)
                errors.push_back("Adapter Network: " + (error.empty() ? std::string("could not start") : error));
        }
    }
    for (const auto& error : errors)
        RaiseManagerEvent(&TTetheringManager::OnError, error);
}

bool ManagerCore::StartNetwork(std::string& error)
{
    const auto listenAddress = settings_.LoopbackOnly ? asio::ip::address_v4::loopback() : asio::ip::address_v4::any();
    const int base = settings_.PortBase;
    if (base + 2 * kPortRange - 1 > 65535) {
        error = "the port base " + std::to_string(base) + " leaves no room for both port ranges";
        return false;
    }
    asio::error_code ec;
    bool udpBound = false;
    for (int port = base; port < base + kPortRange && !udpBound; ++port) {
        udp_.close(ec);
        udp_.open(asio::ip::udp::v4(), ec);
        if (ec)
            break;
        if (!settings_.LoopbackOnly)
            udp_.set_option(asio::socket_base::broadcast(true), ec);
        udp_.bind({listenAddress, static_cast<std::uint16_t>(port)}, ec);
        udpBound = !ec;
    }
    if (!udpBound) {
        udp_.close(ec);
        error = "no free discovery port in " + std::to_string(base) + ".." + std::to_string(base + kPortRange - 1);
        return false;
    }
    bool tcpBound = false;
    for (int port = base + kPortRange; port < base + 2 * kPortRange && !tcpBound; ++port) {
        acceptor_.close(ec);
        acceptor_.open(asio::ip::tcp::v4(), ec);
        if (ec)
            break;
        acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
        acceptor_.bind({listenAddress, static_cast<std::uint16_t>(port)}, ec);
        if (!ec)
            acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        tcpBound = !ec;
        if (tcpBound)
            sessionPort_ = static_cast<std::uint16_t>(port);
    }
    if (!tcpBound) {
        udp_.close(ec);
        acceptor_.close(ec);
        error = "no free session port in " + std::to_string(base + kPortRange) + ".." +
                std::to_string(base + 2 * kPortRange - 1);
        return false;
    }
    DebugLog("manager %s listening: discovery %u, session %u", identifier_.c_str(), udp_.local_endpoint(ec).port(),
             sessionPort_);
    ReceiveDatagram();
    Accept();
    return true;
}

void ManagerCore::StopNetwork()
{
    enabled_ = false;
    searching_ = false;
    searchTimer_.cancel();
    asio::error_code ec;
    udp_.close(ec);
    acceptor_.close(ec);
    auto links = allLinks_;
    for (const auto& link : links)
        link->Close();
    allLinks_.clear();
    {
        std::lock_guard lock(linksMutex_);
        links_.clear();
    }
    auto opening = std::move(opening_);
    opening_.clear();
    for (auto& [id, entry] : opening)
        for (auto& waiter : entry.Waiters)
            waiter(nullptr, false);
}

// ---- discovery ----------------------------------------------------------------

void ManagerCore::DiscoverManagers(const std::string& target)
{
    if (!enabled_)
        ThrowDisabled();
    asio::post(io_, [this, target] {
        if (!enabled_)
            return;
        searchTimer_.cancel();  // a running search ends without an event
        searchId_ = crypto::RandomUInt32();
        searching_ = true;
        searchAnswers_.clear();
        std::vector<asio::ip::address_v4> targets;
        if (target.empty()) {
            targets.push_back(asio::ip::address_v4::loopback());
            if (!settings_.LoopbackOnly)
                for (const auto& address : BroadcastAddresses())
                    targets.push_back(address);
        } else {
            asio::error_code ec;
            auto address = asio::ip::make_address_v4(target, ec);
            if (ec)
                RaiseManagerEvent(&TTetheringManager::OnError,
                                  std::string("Search target is no IPv4 address: ") + target);
            else if (settings_.LoopbackOnly && !address.is_loopback())
                DebugLog("loopback only: search target %s skipped", target.c_str());
            else
                targets.push_back(address);
        }
        auto payload = std::make_shared<std::string>(wire::EncodeSearch({searchId_, identifier_}));
        for (const auto& address : targets)
            for (int i = 0; i < kPortRange; ++i)
                udp_.async_send_to(asio::buffer(*payload),
                                   asio::ip::udp::endpoint(address, static_cast<std::uint16_t>(settings_.PortBase + i)),
                                   [payload](const asio::error_code&, std::size_t) {});
        const std::uint32_t id = searchId_;
        searchTimer_.expires_after(Scaled(kSearchTime, settings_.TimeScale));
        searchTimer_.async_wait([this, id](const asio::error_code& error) {
            if (error || !searching_ || id != searchId_)
                return;
            searching_ = false;
            auto answers = searchAnswers_;
            searchAnswers_.clear();
            RemoteManagers.Modify([&](std::vector<TTetheringManagerInfo>& entries) {
                for (const auto& answer : answers) {
                    auto it = std::find_if(entries.begin(), entries.end(), [&](const TTetheringManagerInfo& e) {
                        return e.ManagerIdentifier == answer.ManagerIdentifier;
                    });
                    if (it != entries.end())
                        *it = answer;
                    else
                        entries.push_back(answer);
                }
            });
            PostEvent(synchronizeEvents_, [this, list = MakeList(answers)] {
                if (owner_->OnEndManagersDiscovery)
                    owner_->OnEndManagersDiscovery(owner_, list);
            });
        });
    });
}

void ManagerCore::ReceiveDatagram()
{
    udp_.async_receive_from(asio::buffer(datagram_), datagramSender_,
                            [this](const asio::error_code& error, std::size_t size) {
                                if (error == asio::error::operation_aborted || !udp_.is_open())
                                    return;
                                if (!error)
                                    OnDatagram(size);
                                ReceiveDatagram();
                            });
}

void ManagerCore::OnDatagram(std::size_t size)
{
    if (size > wire::kMaxDatagram)
        return;  // over the limit (or cut short): junk
    if (settings_.LoopbackOnly && !datagramSender_.address().is_loopback())
        return;
    auto datagram = wire::DecodeDatagram(datagram_.data(), size);
    if (!datagram)
        return;
    if (datagram->Kind == wire::DatagramKind::Search) {
        if (datagram->Search.ManagerIdentifier == identifier_)
            return;
        // At most kMaxAnswersPerSecond answers: a flood of searches (with
        // forged senders, perhaps) cannot make this manager a reflector.
        const auto now = std::chrono::steady_clock::now();
        if (now - answerWindow_ >= 1s) {
            answerWindow_ = now;
            answersInWindow_ = 0;
        }
        if (++answersInWindow_ > kMaxAnswersPerSecond)
            return;
        wire::AnswerDatagram answer;
        answer.SearchId = datagram->Search.SearchId;
        answer.ManagerIdentifier = identifier_;
        answer.ManagerName = HostName().substr(0, wire::kMaxText);
        answer.ManagerText = Text();
        answer.ManagerAdapters = "Network";
        answer.Version = static_cast<std::int32_t>(wire::kVersion);
        answer.SessionPort = sessionPort_;
        auto payload = std::make_shared<std::string>(wire::EncodeAnswer(answer));
        udp_.async_send_to(asio::buffer(*payload), datagramSender_, [payload](const asio::error_code&, std::size_t) {});
        return;
    }
    const wire::AnswerDatagram& answer = datagram->Answer;
    if (!searching_ || answer.SearchId != searchId_ || answer.ManagerIdentifier == identifier_ ||
        searchAnswers_.size() >= kMaxSearchAnswers)
        return;
    for (const auto& known : searchAnswers_)
        if (known.ManagerIdentifier == answer.ManagerIdentifier)
            return;
    TTetheringManagerInfo info;
    info.ManagerIdentifier = answer.ManagerIdentifier;
    info.ManagerName = answer.ManagerName;
    info.ManagerText = answer.ManagerText;
    info.ConnectionString = ConnectionString(datagramSender_.address(), answer.SessionPort);
    info.ManagerAdapters = answer.ManagerAdapters;
    info.Version = answer.Version;
    info.Adapter = &adapter_;
    searchAnswers_.push_back(std::move(info));
}

// ---- links --------------------------------------------------------------------

void ManagerCore::Accept()
{
    acceptor_.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
        if (error == asio::error::operation_aborted || !acceptor_.is_open())
            return;
        if (!error) {
            std::size_t unauthenticated = 0;
            for (const auto& link : allLinks_)
                if (!link->Authenticated())
                    ++unauthenticated;
            if (unauthenticated >= kMaxUnauthenticated) {
                asio::error_code ec;
                socket.close(ec);  // too many connections still proving the password
            } else {
                auto link = std::make_shared<Link>(io_, std::move(socket), Link::Role::Server, psk_, identifier_,
                                                   limits_, this);
                allLinks_.insert(link);
                link->StartServer();
            }
        }
        Accept();
    });
}

void ManagerCore::WithLink(const std::string& managerIdentifier, const std::optional<asio::ip::tcp::endpoint>& endpoint,
                           LinkWaiter waiter)
{
    if (!enabled_) {
        waiter(nullptr, false);
        return;
    }
    if (auto it = links_.find(managerIdentifier); it != links_.end()) {
        waiter(it->second, false);
        return;
    }
    if (auto it = opening_.find(managerIdentifier); it != opening_.end()) {
        it->second.Waiters.push_back(std::move(waiter));
        return;
    }
    if (!endpoint || (settings_.LoopbackOnly && !endpoint->address().is_loopback())) {
        waiter(nullptr, false);
        return;
    }
    auto link =
        std::make_shared<Link>(io_, asio::ip::tcp::socket(io_), Link::Role::Client, psk_, identifier_, limits_, this);
    allLinks_.insert(link);
    opening_[managerIdentifier] = Opening{link, {std::move(waiter)}};
    link->StartClient(*endpoint);
}

void ManagerCore::OnLinkAuthenticated(const std::shared_ptr<Link>& link)
{
    {
        std::lock_guard lock(linksMutex_);
        links_[link->PeerId()] = link;  // the newest link to a manager carries new requests
    }
    DebugLog("manager %s: link to %s authenticated", identifier_.c_str(), link->PeerId().c_str());
    for (auto it = opening_.begin(); it != opening_.end(); ++it) {
        if (it->second.Client != link)
            continue;
        const bool expected = it->first == link->PeerId();
        auto waiters = std::move(it->second.Waiters);
        opening_.erase(it);
        for (auto& waiter : waiters)
            waiter(expected ? link : nullptr, false);
        return;
    }
}

void ManagerCore::CountFailedProof(const asio::ip::address& peer)
{
    if (failures_.size() >= 1024 && !failures_.count(peer))
        failures_.clear();  // bounded; a flood of addresses only resets the memory
    auto& failures = failures_[peer];
    if (std::chrono::steady_clock::now() - failures.Last > 60s)
        failures.Count = 0;
    ++failures.Count;
    failures.Last = std::chrono::steady_clock::now();
}

void ManagerCore::OnProofMissing(const asio::ip::address& peer)
{
    CountFailedProof(peer);
}

void ManagerCore::OnLinkAuthFailed(const std::shared_ptr<Link>& link)
{
    CountFailedProof(link->PeerAddress());
    if (link->GetRole() == Link::Role::Server) {
        TTetheringManagerInfo info;
        info.ManagerIdentifier = link->PeerId();
        info.ConnectionString = link->PeerAddress().to_string();
        info.Adapter = &adapter_;
        RaiseManagerEvent(&TTetheringManager::OnAuthErrorFromLocal, info);
    }
}

std::chrono::milliseconds ManagerCore::ChallengeDelay(const asio::ip::address& peer)
{
    auto it = failures_.find(peer);
    if (it == failures_.end() || std::chrono::steady_clock::now() - it->second.Last > 60s)
        return 0ms;
    const int doublings = std::min(it->second.Count - 1, 4);
    return std::min(std::chrono::milliseconds(100 << doublings), std::chrono::milliseconds(1500));
}

void ManagerCore::OnLinkClosed(const std::shared_ptr<Link>& link)
{
    allLinks_.erase(link);
    for (auto it = opening_.begin(); it != opening_.end(); ++it) {
        if (it->second.Client != link)
            continue;
        auto waiters = std::move(it->second.Waiters);
        opening_.erase(it);
        for (auto& waiter : waiters)
            waiter(nullptr, link->AuthFailed());
        break;
    }
    auto it = links_.find(link->PeerId());
    if (it == links_.end() || it->second != link)
        return;
    {
        std::lock_guard lock(linksMutex_);
        links_.erase(it);
        for (const auto& other : allLinks_)
            if (other->Authenticated() && other->PeerId() == link->PeerId()) {
                links_[other->PeerId()] = other;
                return;
            }
    }
    OnPeerGone(link->PeerId());
}

void ManagerCore::OnPeerGone(const std::string& managerIdentifier)
{
    for (const auto& profile : Profiles())
        profile->DropManager(managerIdentifier);
}

RequestResult ManagerCore::Request(const std::string& managerIdentifier,
                                   std::optional<asio::ip::tcp::endpoint> endpoint, const wire::Outgoing& message,
                                   bool& notSent)
{
    struct Wait {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool notSent = false;
        RequestResult result;
    };
    auto wait = std::make_shared<Wait>();
    auto complete = [wait](RequestResult& result, bool nothingSent) {
        std::lock_guard lock(wait->mutex);
        if (wait->finished)
            return;
        wait->finished = true;
        wait->notSent = nothingSent;
        wait->result = std::move(result);
        wait->done.notify_all();
    };
    if (!enabled_ || io_.stopped()) {
        notSent = true;
        return {};
    }
    std::shared_ptr<Link> link;
    {
        std::lock_guard lock(linksMutex_);
        if (auto it = links_.find(managerIdentifier); it != links_.end())
            link = it->second;
    }
    std::uint32_t id = 0;
    auto limit = kRequestLimit;
    if (link) {
        // The usual case: sent from this thread, answered from the I/O thread.
        id = link->Call(message, [complete](RequestResult& result) { complete(result, false); });
    } else {
        limit += limits_.AuthDeadline * 2;  // a link is made first
        asio::post(io_, [this, managerIdentifier, endpoint, message, complete] {
            WithLink(managerIdentifier, endpoint, [message, complete](const std::shared_ptr<Link>& made, bool) {
                if (!made) {
                    RequestResult lost;
                    complete(lost, true);
                    return;
                }
                made->Request(message, kRequestLimit, [complete](RequestResult& result) { complete(result, false); });
            });
        });
    }
    std::unique_lock lock(wait->mutex);
    if (!wait->done.wait_for(lock, limit, [&] { return wait->finished; })) {
        wait->finished = true;
        lock.unlock();
        if (link && id != 0)
            link->Forget(id);
        RequestResult timeout;
        timeout.Outcome = RequestOutcome::Timeout;
        notSent = false;
        return timeout;
    }
    notSent = wait->notSent;
    return std::move(wait->result);
}

void ManagerCore::Notify(const std::string& managerIdentifier, wire::Outgoing message)
{
    if (!enabled_)
        return;
    std::shared_ptr<Link> link;
    {
        std::lock_guard lock(linksMutex_);
        if (auto it = links_.find(managerIdentifier); it != links_.end())
            link = it->second;
    }
    if (link)
        link->Send(message);
}

std::optional<asio::ip::tcp::endpoint> ManagerCore::EndpointOf(const TTetheringProfileInfo& profile) const
{
    for (const auto& connection : profile.AllowedConnections)
        if (connection.AdapterType == "Network")
            if (auto endpoint = ParseConnection(connection.Connection))
                return endpoint;
    for (const auto* list : {&PairedManagers, &RemoteManagers})
        for (const auto& manager : list->Snapshot())
            if (manager.ManagerIdentifier == profile.ManagerIdentifier)
                if (auto endpoint = ParseConnection(manager.ConnectionString))
                    return endpoint;
    return std::nullopt;
}

// ---- profiles of this manager -------------------------------------------------

void ManagerCore::AddProfile(const std::shared_ptr<ProfileCore>& profile)
{
    std::lock_guard lock(mutex_);
    profiles_.push_back(profile);
}

void ManagerCore::RemoveProfile(const ProfileCore* profile)
{
    std::lock_guard lock(mutex_);
    std::erase_if(profiles_, [&](const std::shared_ptr<ProfileCore>& p) { return p.get() == profile; });
}

std::vector<std::shared_ptr<ProfileCore>> ManagerCore::Profiles() const
{
    std::lock_guard lock(mutex_);
    return profiles_;
}

std::shared_ptr<ProfileCore> ManagerCore::FindProfile(const std::string& identifier) const
{
    for (const auto& profile : Profiles())
        if (profile->Identifier == identifier && profile->Enabled())
            return profile;
    return nullptr;
}

std::vector<wire::ProfileDesc> ManagerCore::VisibleProfiles() const
{
    std::vector<wire::ProfileDesc> visible;
    for (const auto& profile : Profiles())
        if (profile->Visible() && visible.size() < wire::kMaxProfiles)
            visible.push_back(profile->Describe());
    return visible;
}

wire::ManagerDesc ManagerCore::Describe() const
{
    return {identifier_, HostName().substr(0, wire::kMaxText), Text(), static_cast<std::int32_t>(wire::kVersion),
            sessionPort_};
}

TTetheringManagerInfo ManagerCore::InfoOf(const wire::ManagerDesc& desc, const asio::ip::address& address)
{
    TTetheringManagerInfo info;
    info.ManagerIdentifier = desc.Identifier;
    info.ManagerName = desc.Name;
    info.ManagerText = desc.Text;
    info.ConnectionString = ConnectionString(address, desc.SessionPort);
    info.ManagerAdapters = "Network";
    info.Version = desc.Version;
    info.Adapter = &adapter_;
    return info;
}

void ManagerCore::LearnProfiles(const std::string& managerIdentifier, const asio::ip::address& address,
                                std::uint16_t sessionPort, const std::vector<wire::ProfileDesc>& profiles)
{
    std::lock_guard lock(mutex_);
    for (const auto& desc : profiles) {
        TTetheringProfileInfo info;
        info.ManagerIdentifier = managerIdentifier;
        info.ProfileIdentifier = desc.Identifier;
        info.ProfileText = desc.Text;
        info.ProfileGroup = desc.Group;
        info.ProfileType = desc.Type;
        info.ProfileVersion = desc.Version;
        if (sessionPort != 0)
            info.AllowedConnections.push_back({"TCP", "Network", ConnectionString(address, sessionPort)});
        learned_[{managerIdentifier, desc.Identifier}] = std::move(info);
    }
}

// ---- pairing and profile discovery -----------------------------------------------

void ManagerCore::PairManager(const TTetheringManagerInfo& info)
{
    for (const auto& paired : PairedManagers.Snapshot())
        if (paired.ManagerIdentifier == info.ManagerIdentifier)
            return;
    if (!enabled_)
        ThrowDisabled();
    const auto endpoint = ParseConnection(info.ConnectionString);
    asio::post(io_, [this, info, endpoint] {
        WithLink(info.ManagerIdentifier, endpoint, [this, info](const std::shared_ptr<Link>& link, bool authFailed) {
            if (!link) {
                if (authFailed)
                    RaiseManagerEvent(&TTetheringManager::OnAuthErrorFromRemote, info);
                else
                    RaiseManagerEvent(&TTetheringManager::OnError,
                                      "Manager " + info.ManagerIdentifier + " could not be reached for pairing");
                return;
            }
            auto message = wire::ArgWriter(MsgType::Pair).Manager(Describe()).ProfileList(VisibleProfiles()).Done();
            std::weak_ptr<Link> weak = link;
            link->Request(message, kRequestLimit, [this, info, weak](RequestResult& result) {
                auto link = weak.lock();
                if (result.Outcome != RequestOutcome::Reply || result.Status != Status::Ok || !link) {
                    RaiseManagerEvent(&TTetheringManager::OnError,
                                      "Pairing with manager " + info.ManagerIdentifier + " failed");
                    return;
                }
                try {
                    const auto remote = result.Reply->Manager(1);
                    LearnProfiles(link->PeerId(), link->PeerAddress(), remote.SessionPort,
                                  result.Reply->ProfileList(2));
                } catch (const wire::WireError&) {
                    link->Close();
                    return;
                }
                TTetheringManagerInfo paired = info;
                paired.Adapter = &adapter_;
                PairedManagers.Modify([&](std::vector<TTetheringManagerInfo>& entries) {
                    std::erase_if(entries, [&](const TTetheringManagerInfo& e) {
                        return e.ManagerIdentifier == paired.ManagerIdentifier;
                    });
                    entries.push_back(paired);
                });
                RaiseManagerEvent(&TTetheringManager::OnPairedToRemote, paired);
                StartProfileDiscovery(paired);
            });
        });
    });
}

void ManagerCore::UnPairManager(const TTetheringManagerInfo& info)
{
    if (info.Adapter == nullptr)
        return;
    PairedManagers.Modify([&](std::vector<TTetheringManagerInfo>& entries) {
        std::erase_if(entries,
                      [&](const TTetheringManagerInfo& e) { return e.ManagerIdentifier == info.ManagerIdentifier; });
    });
    for (const auto& profile : Profiles())
        profile->DropManager(info.ManagerIdentifier);
    Notify(info.ManagerIdentifier, wire::ArgWriter(MsgType::UnPair).Done());
}

void ManagerCore::DiscoverProfiles(const TTetheringManagerInfo& info)
{
    if (!enabled_)
        ThrowDisabled();
    asio::post(io_, [this, info] { StartProfileDiscovery(info); });
}

void ManagerCore::StartProfileDiscovery(const TTetheringManagerInfo& info)
{
    auto endWith = [this](std::vector<TTetheringProfileInfo> found) {
        PostEvent(synchronizeEvents_, [this, list = MakeList(found)] {
            if (owner_->OnEndProfilesDiscovery)
                owner_->OnEndProfilesDiscovery(owner_, list);
        });
    };
    WithLink(info.ManagerIdentifier, ParseConnection(info.ConnectionString),
             [this, endWith](const std::shared_ptr<Link>& link, bool) {
                 if (!link) {
                     endWith({});
                     return;
                 }
                 std::weak_ptr<Link> weak = link;
                 auto message = wire::ArgWriter(MsgType::Profiles).ProfileList(VisibleProfiles()).Done();
                 link->Request(
                     message, Scaled(kProfileDiscoveryTime, settings_.TimeScale),
                     [this, weak, endWith](RequestResult& result) {
                         auto link = weak.lock();
                         if (result.Outcome != RequestOutcome::Reply || result.Status != Status::Ok || !link) {
                             endWith({});
                             return;
                         }
                         std::vector<wire::ProfileDesc> descs;
                         std::uint16_t port = 0;
                         try {
                             port = static_cast<std::uint16_t>(result.Reply->UInt(1));
                             descs = result.Reply->ProfileList(2);
                         } catch (const wire::WireError&) {
                             link->Close();
                             endWith({});
                             return;
                         }
                         const std::string peer = link->PeerId();
                         LearnProfiles(peer, link->PeerAddress(), port, descs);
                         std::vector<TTetheringProfileInfo> found;
                         {
                             std::lock_guard lock(mutex_);
                             for (const auto& desc : descs)
                                 found.push_back(learned_[{peer, desc.Identifier}]);
                         }
                         RemoteProfiles.Modify([&](std::vector<TTetheringProfileInfo>& entries) {
                             for (const auto& profile : found) {
                                 auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
                                     return e.ManagerIdentifier == profile.ManagerIdentifier &&
                                            e.ProfileIdentifier == profile.ProfileIdentifier;
                                 });
                                 if (it != entries.end())
                                     *it = profile;
                                 else
                                     entries.push_back(profile);
                             }
                         });
                         endWith(std::move(found));
                     });
             });
}

void ManagerCore::OnShutdownNotice(const std::string& managerIdentifier)
{
    bool wasPaired = false;
    PairedManagers.Modify([&](std::vector<TTetheringManagerInfo>& entries) {
        wasPaired = std::erase_if(entries, [&](const auto& e) { return e.ManagerIdentifier == managerIdentifier; }) > 0;
    });
    if (wasPaired)
        RemoteProfiles.Modify([&](std::vector<TTetheringProfileInfo>& entries) {
            std::erase_if(entries, [&](const auto& e) { return e.ManagerIdentifier == managerIdentifier; });
        });
    RemoteManagers.Modify([&](std::vector<TTetheringManagerInfo>& entries) {
        std::erase_if(entries, [&](const auto& e) { return e.ManagerIdentifier == managerIdentifier; });
    });
    {
        std::lock_guard lock(mutex_);
        std::erase_if(learned_, [&](const auto& entry) { return entry.first.first == managerIdentifier; });
    }
    OnPeerGone(managerIdentifier);
    RaiseManagerEvent(&TTetheringManager::OnRemoteManagerShutdown, managerIdentifier);
}

// ---- messages from peers ----------------------------------------------------------

void ManagerCore::OnLinkMessage(const std::shared_ptr<Link>& link, wire::Incoming& message)
{
    const std::string peer = link->PeerId();
    switch (message.Type) {
        case MsgType::Pair: {
            const auto remote = message.Manager(0);
            const auto profiles = message.ProfileList(1);
            LearnProfiles(peer, link->PeerAddress(), remote.SessionPort, profiles);
            link->Reply(message.Id, Status::Ok,
                        std::move(wire::ArgWriter(MsgType::Reply).Manager(Describe()).ProfileList(VisibleProfiles())));
            TTetheringManagerInfo info = InfoOf(remote, link->PeerAddress());
            info.ManagerIdentifier = peer;
            PairedManagers.Modify([&](std::vector<TTetheringManagerInfo>& entries) {
                std::erase_if(entries, [&](const auto& e) { return e.ManagerIdentifier == peer; });
                entries.push_back(info);
            });
            RaiseManagerEvent(&TTetheringManager::OnPairedFromLocal, info);
            StartProfileDiscovery(info);
            return;
        }
        case MsgType::UnPair:
            PairedManagers.Modify([&](std::vector<TTetheringManagerInfo>& entries) {
                std::erase_if(entries, [&](const auto& e) { return e.ManagerIdentifier == peer; });
            });
            OnPeerGone(peer);
            return;
        case MsgType::Shutdown:
            OnShutdownNotice(peer);
            return;
        case MsgType::Profiles: {
            LearnProfiles(peer, link->PeerAddress(), 0, message.ProfileList(0));
            link->Reply(message.Id, Status::Ok,
                        std::move(wire::ArgWriter(MsgType::Reply).UInt(sessionPort_).ProfileList(VisibleProfiles())));
            return;
        }
        case MsgType::Connect:
        case MsgType::Disconnect:
        case MsgType::Action:
        case MsgType::GetResource:
        case MsgType::Subscribe:
        case MsgType::Notice:
        case MsgType::SendResource:
            HandleProfileRequest(link, message);
            return;
        default:
            throw wire::WireError("unknown message type");
    }
}

void ManagerCore::HandleProfileRequest(const std::shared_ptr<Link>& link, wire::Incoming& message)
{
    const std::string peer = link->PeerId();
    const std::string from = message.Str(0);
    const std::string to = message.Str(1);
    const PeerProfile remote{peer, from};
    auto profile = FindProfile(to);
    auto reply = [&](Status status) {
        if (message.Id != 0)
            link->Reply(message.Id, status);
    };
    if (message.Type == MsgType::Notice) {
        // A change of a resource that a profile of ours subscribed to.
        if (!profile)
            return;
        auto resource = message.Resource(2);
        const std::string name = message.ResourceName(2);
        if (!resource || !profile->IsSubscribed(remote, name))
            return;  // unreadable value or not asked for: no event
        std::weak_ptr<ProfileCore> weak = profile;
        PostEvent(profile->SynchronizeEvents(), [weak, from, resource = std::move(*resource)] {
            auto core = weak.lock();
            if (!core)
                return;
            TRemoteResource* item = core->Item(from, resource.Name, resource.ResType);
            core->WithOwner([&](TTetheringAppProfile& owner) {
                item->ResType = resource.ResType;
                if (resource.ResType == TRemoteResourceType::Data)
                    item->Value = resource.Value;
                if (owner.OnResourceUpdated)
                    owner.OnResourceUpdated(&owner, item);
            });
        });
        return;
    }
    if (!profile) {
        reply(Status::NoProfile);
        return;
    }
    switch (message.Type) {
        case MsgType::Connect: {
            std::optional<TTetheringProfileInfo> known;
            {
                std::lock_guard lock(mutex_);
                if (auto it = learned_.find(remote); it != learned_.end())
                    known = it->second;
            }
            if (!known || !profile->AcceptConnections()) {
                reply(Status::Refused);
                return;
            }
            profile->DropConnection(remote);  // an existing connection is made anew
            profile->AcceptConnection(remote);
            reply(Status::Ok);
            std::weak_ptr<ProfileCore> weak = profile;
            PostEvent(profile->SynchronizeEvents(), [weak, info = *known] {
                if (auto core = weak.lock())
                    core->WithOwner([&](TTetheringAppProfile& owner) {
                        if (owner.OnRemoteProfileConnected)
                            owner.OnRemoteProfileConnected(&owner, info);
                    });
            });
            return;
        }
        case MsgType::Disconnect:
            profile->DropConnection(remote);
            return;
        case MsgType::SendResource: {
            auto resource = message.Resource(2);
            bool known;
            {
                std::lock_guard lock(mutex_);
                known = learned_.count(remote) > 0;
            }
            known = known || profile->IsConnectedFrom(remote);
            if (!resource) {
                reply(Status::Failed);
                return;
            }
            if (!known) {
                reply(Status::Refused);
                return;
            }
            reply(Status::Ok);
            std::weak_ptr<ProfileCore> weak = profile;
            PostEvent(profile->SynchronizeEvents(), [weak, from, resource = std::move(*resource)] {
                auto core = weak.lock();
                if (!core)
                    return;
                TRemoteResource item;
                item.Name = resource.Name;
                item.ResType = resource.ResType;
                item.Value = resource.Value;
                item.ProfileIdentifier = from;
                core->WithOwner([&](TTetheringAppProfile& owner) {
                    bool accept = true;
                    if (owner.OnAcceptResource)
                        owner.OnAcceptResource(&owner, from, &item, accept);
                    if (accept && owner.OnResourceReceived)
                        owner.OnResourceReceived(&owner, &item);
                });
            });
            return;
        }
        default:
            break;
    }
    // Actions, fetches and subscriptions: only from a connected remote profile.
    if (!profile->IsConnectedFrom(remote)) {
        reply(Status::NotConnected);
        return;
    }
    const std::string name = message.Str(2);
    if (message.Type == MsgType::Action) {
        auto action = profile->FindAction(name);
        if (!action) {
            reply(Status::NotFound);
            return;
        }
        std::weak_ptr<ProfileCore> weakProfile = profile;
        std::weak_ptr<Link> weakLink = link;
        const std::uint32_t id = message.Id;
        PostEvent(profile->SynchronizeEvents(), [weakProfile, weakLink, id, action] {
            Status status = Status::Failed;
            struct ReplyOnExit {
                std::weak_ptr<Link> link;
                std::uint32_t id;
                Status& status;
                ~ReplyOnExit()
                {
                    if (auto l = link.lock())
                        l->Reply(id, status);
                }
            } replyOnExit{weakLink, id, status};
            auto core = weakProfile.lock();
            if (!core)
                return;
            bool ran = false;
            core->WithOwner([&](TTetheringAppProfile&) {
                action();
                ran = true;
            });
            if (ran)
                status = Status::Ok;
        });
        return;
    }
    auto resource = profile->FindResource(name);
    if (!resource) {
        reply(Status::NotFound);
        return;
    }
    if (message.Type == MsgType::GetResource) {
        link->Reply(message.Id, Status::Ok, std::move(wire::ArgWriter(MsgType::Reply).Resource(*resource)));
        return;
    }
    // Subscribe
    profile->AddSubscriber(resource->Name, remote);
    reply(Status::Ok);
    std::weak_ptr<ProfileCore> weak = profile;
    PostEvent(profile->SynchronizeEvents(), [weak, from, resourceName = resource->Name] {
        if (auto core = weak.lock())
            core->WithOwner([&](TTetheringAppProfile& owner) {
                if (owner.OnRemoteSubscribed)
                    owner.OnRemoteSubscribed(&owner, from, resourceName);
            });
    });
}

}  // namespace tether
