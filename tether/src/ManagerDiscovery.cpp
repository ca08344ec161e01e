// Manager discovery: search datagrams, collecting the answers, answering the
// searches of others, and how this manager and its peers are described.

#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

#include "Log.h"
#include "ManagerCore.h"
#include "ManagerSupport.h"

namespace tether {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxSearchAnswers = 256;
constexpr int kMaxAnswersPerSecond = 200;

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

}  // namespace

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

// ---- describing managers ------------------------------------------------------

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

}  // namespace tether
