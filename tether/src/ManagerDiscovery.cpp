// Manager discovery: search datagrams, collecting the answers, answering the
// searches of others, and how this manager and its peers are described.

#include "Log.h"
#include "ManagerCore.h"
#include "ManagerSupport.h"
#include "Network.h"

namespace tether {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxSearchAnswers = 256;
// To one source address: a bound on what forged searches can send to one
// victim, far above what a searcher needs, since anyone can forge a source
// address and must not spend the real searcher's answers.
constexpr int kMaxAnswersPerSourcePerSecond = 1000;
constexpr std::size_t kMaxSources = 1024;  // source budgets remembered
// Answers in all are paid in bytes: each search earns four times its size
// (a search of the smallest kind pays for a whole answer), and a little
// comes with time, so answers never exceed the searches that asked for them
// by much more than four times (no reflector for forged senders), however
// many sources there are.
constexpr double kAnswerBytesPerSearchByte = 4.0;
// A search is sent again at these times after it began (a datagram may be
// lost), each time to every target.
constexpr std::chrono::milliseconds kSearchRepeats[] = {std::chrono::milliseconds(250),
                                                        std::chrono::milliseconds(1000)};
constexpr double kAnswerBytesPerSecond = 2048.0;
constexpr double kMostAnswerBytes = 16384.0;

// Takes one answer from `budget`; false when its second is used up.
bool Spend(auto& budget, int perSecond, std::chrono::steady_clock::time_point now)
{
    if (now - budget.Window >= 1s) {
        budget.Window = now;
        budget.Answers = 0;
    }
    return ++budget.Answers <= perSecond;
}

std::string HostName()
{
    // At most kMaxNameBytes, so an answer stays well within a datagram. Read once:
    // answering a search costs no system call but the answer's.
    static const std::string hostName = tavlore::os::HostName(kMaxNameBytes);
    return hostName;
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
                for (const std::uint32_t address : tavlore::os::BroadcastAddresses())
                    targets.emplace_back(address);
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
        auto send = [this, payload, targets] {
            for (const auto& address : targets)
                for (int i = 0; i < kPortRange; ++i)
                    udp_.async_send_to(
                        asio::buffer(*payload),
                        asio::ip::udp::endpoint(address, static_cast<std::uint16_t>(settings_.PortBase + i)),
                        [payload](const asio::error_code&, std::size_t) {});
        };
        send();
        const std::uint32_t id = searchId_;
        searchRepeats_.clear();
        for (const auto repeat : kSearchRepeats) {
            auto timer = std::make_unique<asio::steady_timer>(io_, Scaled(repeat, settings_.TimeScale));
            timer->async_wait([this, id, send](const asio::error_code& error) {
                if (!error && searching_ && id == searchId_)
                    send();
            });
            searchRepeats_.push_back(std::move(timer));
        }
        searchTimer_.expires_after(Scaled(kSearchTime, settings_.TimeScale));
        searchTimer_.async_wait([this, id](const asio::error_code& error) {
            if (error || !searching_ || id != searchId_)
                return;
            searching_ = false;
            // One entry per manager, in the order the managers answered; every
            // address a manager answered from stays a candidate for pairing.
            std::vector<TTetheringManagerInfo> answers;
            std::map<std::string, std::vector<std::string>> candidates;
            for (const auto& answer : searchAnswers_) {
                auto& addresses = candidates[answer.ManagerIdentifier];
                if (addresses.empty())
                    answers.push_back(answer);
                addresses.push_back(answer.ConnectionString);
            }
            searchAnswers_.clear();
            {
                std::lock_guard lock(candidatesMutex_);
                candidates_ = std::move(candidates);
            }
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
        return;  // over the limit: junk
    if (settings_.LoopbackOnly && !datagramSender_.address().is_loopback())
        return;
    auto datagram = wire::DecodeDatagram(datagram_.data(), size);
    if (!datagram)
        return;
    if (datagram->Kind == wire::DatagramKind::Search) {
        if (datagram->Search.ManagerIdentifier == identifier_)
            return;
        // Each source address has its own budget, so a flood from one cannot
        // starve the others; the byte budget in all keeps a flood with forged
        // senders from making this manager a reflector.
        const auto now = std::chrono::steady_clock::now();
        const auto source = datagramSender_.address();
        const double seconds = std::chrono::duration<double>(now - answerBytesAt_).count();
        answerBytes_ = std::min(kMostAnswerBytes, answerBytes_ + seconds * kAnswerBytesPerSecond +
                                                      static_cast<double>(size) * kAnswerBytesPerSearchByte);
        answerBytesAt_ = now;
        auto full = [&] { return sourceBudgets_.size() >= kMaxSources && !sourceBudgets_.count(source); };
        if (full())
            std::erase_if(sourceBudgets_, [&](const auto& entry) { return now - entry.second.Window >= 1s; });
        // With the table still full, only the budget in all applies.
        if (!full() && !Spend(sourceBudgets_[source], kMaxAnswersPerSourcePerSecond, now))
            return;
        wire::AnswerDatagram answer;
        answer.SearchId = datagram->Search.SearchId;
        answer.ManagerIdentifier = identifier_;
        answer.ManagerName = Name();
        answer.ManagerText = Text();
        answer.ManagerAdapters = "Network";
        answer.Version = static_cast<std::int32_t>(wire::kVersion);
        answer.SessionPort = sessionPort_;
        auto payload = std::make_shared<std::string>(wire::EncodeAnswer(answer));
        if (answerBytes_ < static_cast<double>(payload->size()))
            return;
        answerBytes_ -= static_cast<double>(payload->size());
        udp_.async_send_to(asio::buffer(*payload), datagramSender_, [payload](const asio::error_code&, std::size_t) {});
        return;
    }
    const wire::AnswerDatagram& answer = datagram->Answer;
    if (!searching_ || answer.SearchId != searchId_ || answer.ManagerIdentifier == identifier_ ||
        searchAnswers_.size() >= kMaxSearchAnswers)
        return;
    const std::string connection = ConnectionString(datagramSender_.address(), answer.SessionPort);
    for (const auto& known : searchAnswers_)
        if (known.ManagerIdentifier == answer.ManagerIdentifier && known.ConnectionString == connection)
            return;
    TTetheringManagerInfo info;
    info.ManagerIdentifier = answer.ManagerIdentifier;
    info.ManagerName = answer.ManagerName;
    info.ManagerText = answer.ManagerText;
    info.ConnectionString = connection;
    info.ManagerAdapters = answer.ManagerAdapters;
    info.Version = answer.Version;
    info.Adapter = &adapter_;
    searchAnswers_.push_back(std::move(info));
}

// ---- describing managers ------------------------------------------------------

std::string ManagerCore::Name() const
{
    std::lock_guard lock(mutex_);
    return name_.empty() ? HostName() : name_;
}

wire::ManagerDesc ManagerCore::Describe() const
{
    return {identifier_, Name(), Text(), static_cast<std::int32_t>(wire::kVersion), sessionPort_};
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
