// The manager's lifecycle: construction, enabling and disabling (the network
// sockets), shutdown, the threads, its properties and its own profiles.

#include "ManagerCore.h"

#include <condition_variable>
#include <future>
#include <mutex>

#include <sodium.h>

#include "Log.h"
#include "ManagerSupport.h"
#include "ProfileCore.h"

namespace tether {

namespace {

using namespace std::chrono_literals;
using wire::MsgType;

}  // namespace

// Settles every setting before the I/O thread starts on the last lines. SetIdentifier and
// SetPassword may throw, and at that point no running thread exists that would have to be joined
// first.
ManagerCore::ManagerCore(TTetheringManager* owner, const TetheringSettings& settings)
    : owner_(owner),
      settings_(settings),
      identifier_(crypto::RandomIdentifier()),
      work_(asio::make_work_guard(io_)),
      udp_(io_),
      acceptor_(io_),
      searchTimer_(io_),
      drainTimer_(io_),
      acceptTimer_(io_)
{
    // Written as a negated test so that NaN, which fails both comparisons, also falls back to 1.0
    // along with zero, negatives and values above 1.
    if (!(settings_.TimeScale > 0.0 && settings_.TimeScale <= 1.0))
        settings_.TimeScale = 1.0;
    requestLimit_ = Scaled(kRequestLimit, settings_.TimeScale);
    if (settings_.PortBase == 0)
        settings_.PortBase = kDefaultPortBase;
    if (!settings_.ManagerIdentifier.empty())
        SetIdentifier(settings_.ManagerIdentifier);
    if (!settings_.Password.empty())
        SetPassword(settings_.Password);
    // Wiped before clear(), because clear() only resets the length and would leave the characters
    // in the buffer.
    sodium_memzero(settings_.Password.data(), settings_.Password.size());
    settings_.Password.clear();
    if (settings_.KeepAliveMs > 0) {
        limits_.DeadAfter = std::chrono::milliseconds(settings_.KeepAliveMs);
        // Four keepalives fit into the silence limit, but never closer than 10 ms: 20000 ms gives
        // 5000 ms, while 20 ms would give 5 and is raised to 10.
        limits_.KeepAliveInterval = std::max(limits_.DeadAfter / 4, std::chrono::milliseconds(10));
    }
    // The work guard keeps run() going while idle, so it returns normally only after Shutdown
    // stops the context. An exception from a handler leaves run() early, and the loop enters it
    // again so that one bad handler does not end all networking.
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

// Must run off the I/O thread, since it waits for work there and finally joins it. A second call,
// such as the destructor's after an explicit one, returns at once.
void ManagerCore::Shutdown()
{
    if (shutDown_)
        return;
    shutDown_ = true;
    if (enabled_) {
        // Announce on every authenticated link, give the frames a moment to
        // leave, then close everything.
        auto sent = std::make_shared<std::promise<void>>();
        // The promise is shared with the posted handler because the wait below may give up after 3
        // s while the drain is still going.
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
    // Profiles() returns a copy, so mutex_ is free while each profile is detached.
    for (const auto& profile : Profiles())
        profile->SetManager(nullptr);
    {
        std::lock_guard lock(mutex_);
        profiles_.clear();
    }
    // Repeats the stop for the case that the drain above did not finish in time; after a completed
    // one there is nothing left to close.
    RunOnIo([this] { StopNetwork(); });
    work_.reset();
    // Makes run() return even if handlers are still queued, so the join below does not wait for
    // them.
    io_.stop();
    if (ioThread_.joinable())
        ioThread_.join();
}

// Polls on the I/O thread every 5 ms until each link's send queue is empty or the deadline has
// passed, then closes the network and only afterwards releases the waiting Shutdown.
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

// Must not be called from the I/O thread, which would then wait for itself. A result of true means
// the work was run, even if it threw.
bool ManagerCore::RunOnIo(std::function<void()> work)
{
    // A stopped context would never run the posted handler.
    if (io_.stopped())
        return false;
    struct Progress {
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false;
        bool done = false;
        bool dropped = false;
    };
    // Shared, because a handler that was dropped can still run after the caller has returned and
    // must find the flags alive.
    auto progress = std::make_shared<Progress>();
    asio::post(io_, [work = std::move(work), progress] {
        {
            // Started and dropped are decided under the same lock, so exactly one side wins:
            // either the caller waits to the end, or the work never touches the caller's locals.
            std::lock_guard lock(progress->mutex);
            if (progress->dropped)
                return;
            progress->started = true;
        }
        progress->changed.notify_all();
        // Exceptions are swallowed so that done is always set; otherwise the caller would wait
        // forever.
        try {
            work();
        } catch (...) {
        }
        {
            std::lock_guard lock(progress->mutex);
            progress->done = true;
        }
        progress->changed.notify_all();
    });
    std::unique_lock lock(progress->mutex);
    if (!progress->changed.wait_for(lock, 5s, [&] { return progress->started; })) {
        progress->dropped = true;
        return false;
    }
    // Begun: the I/O thread never waits for anyone, so this ends.
    progress->changed.wait(lock, [&] { return progress->done; });
    return true;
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

void ManagerCore::SetName(const std::string& name)
{
    std::lock_guard lock(mutex_);
    name_ = name.substr(0, kMaxNameBytes);
}

// An empty password removes the code, after which SetEnabled refuses the network adapter. A
// refused one throws before anything has changed.
void ManagerCore::SetPassword(const std::string& password)
{
    if (!password.empty())
        if (const std::string problem = PairingCodeProblem(password); !problem.empty())
            throw ETetheringException(problem);
    std::string normalized = NormalizePairingCode(password);
    auto code = normalized.empty() ? nullptr : crypto::MakeSharedSecret(normalized);
    // Wipes the plain-text copy once the secret has been made from it. Only the swap of code_
    // below needs the lock.
    sodium_memzero(normalized.data(), normalized.size());
    std::lock_guard lock(mutex_);
    code_ = std::move(code);  // links already made keep the code they began with
}

void ManagerCore::SetIdentifier(const std::string& identifier)
{
    if (!IsManagerIdentifier(identifier))
        throw ETetheringException("A manager identifier has the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, not '" +
                                  identifier.substr(0, 64) + "'");
    if (enabled_)
        throw ETetheringException("The identifier of manager " + identifier_ + " cannot change while it is enabled");
    identifier_ = identifier;
}

crypto::SharedSecret ManagerCore::Code() const
{
    std::lock_guard lock(mutex_);
    return code_;
}

std::string ManagerCore::AllowedAdapters() const
{
    std::lock_guard lock(mutex_);
    return allowedAdapters_;
}

// Takes effect at the next SetEnabled(true); a running network is not restarted.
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
    // After Shutdown the manager cannot be enabled again.
    if (value == enabled_ || shutDown_)
        return;
    if (!value) {
        RunOnIo([this] { StopNetwork(); });
        return;
    }
    const bool hasCode = Code() != nullptr;
    const std::string adapters = AllowedAdapters();
    // Adapter names are separated by commas or semicolons; only "Network" exists.
    std::vector<std::string> errors;
    bool wantsNetwork = false;
    std::size_t start = 0;
    // With <= the piece after the last separator is handled too, and an empty list gives one empty
    // name, which is skipped. "Network; Serial" yields "Network" and "Serial": the network starts
    // and the other name is reported as an error.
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
        if (!hasCode) {
            errors.push_back("Adapter Network: no pairing code is set (TETHER_PASSWORD or the Tavlore settings file)");
        } else {
            // Capturing error by reference relies on RunOnIo either finishing the work or never
            // running it. Setting enabled_ inside this handler means that completions of the first
            // receive and accept, which run later on the same thread, already see it.
            RunOnIo([this, &error] {
                if (StartNetwork(error))
                    enabled_ = true;
            });
            // The error is still empty when the I/O thread did not get to the work in time.
            if (!enabled_)
                errors.push_back("Adapter Network: " + (error.empty() ? std::string("could not start") : error));
        }
    }
    for (const auto& error : errors)
        RaiseManagerEvent(&TTetheringManager::OnError, error);
}

// Binds the first free discovery port in the lower range and the first free session port in the
// upper one: base 40000 tries UDP 40000 to 40019, then TCP 40020 to 40039. On failure both sockets
// are closed again.
bool ManagerCore::StartNetwork(std::string& error)
{
    const auto listenAddress = settings_.LoopbackOnly ? asio::ip::address_v4::loopback() : asio::ip::address_v4::any();
    const int base = settings_.PortBase;
    // The highest usable base is 65496, whose last session port is 65535. Beyond that the cast to
    // 16 bits would wrap.
    if (base + 2 * kPortRange - 1 > 65535) {
        error = "the port base " + std::to_string(base) + " leaves no room for both port ranges";
        return false;
    }
    asio::error_code ec;
    bool udpBound = false;
    for (int port = base; port < base + kPortRange && !udpBound; ++port) {
        // Each attempt starts with a fresh socket; closing one that is not open does nothing.
        udp_.close(ec);
        udp_.open(asio::ip::udp::v4(), ec);
        if (ec)
            break;
        if (!settings_.LoopbackOnly)
            udp_.set_option(asio::socket_base::broadcast(true), ec);
        // Needs the handle of an opened socket and has to come before bind.
        tavlore::os::ClaimPort(udp_.native_handle(), tavlore::os::PortUse::Discovery);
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
        tavlore::os::ClaimPort(acceptor_.native_handle(), tavlore::os::PortUse::Listening);
        acceptor_.bind({listenAddress, static_cast<std::uint16_t>(port)}, ec);
        if (!ec)
            acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        // A port counts only when both bind and listen succeeded; otherwise the next one is tried.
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
    // The spare descriptor and the link cap are in place before the first connection can be
    // accepted.
    spareDescriptor_.Hold();
    maxLinks_ = MaxAuthenticatedLinks();
    ReceiveDatagram();
    Accept();
    return true;
}

// Runs on the I/O thread, and can run when the network is already down.
void ManagerCore::StopNetwork()
{
    enabled_ = false;
    searching_ = false;
    searchTimer_.cancel();
    searchRepeats_.clear();
    asio::error_code ec;
    udp_.close(ec);
    acceptor_.close(ec);
    acceptTimer_.cancel();
    spareDescriptor_.Release();
    // Iterates over a copy, so a link that leaves allLinks_ while it is being closed cannot
    // invalidate the loop.
    auto links = allLinks_;
    for (const auto& link : links)
        link->Close();
    allLinks_.clear();
    handshakes_.clear();
    {
        // Requesting threads read links_ under this lock, unlike the other containers cleared
        // here.
        std::lock_guard lock(linksMutex_);
        links_.clear();
    }
    // Moved out first, so a waiter that touches opening_ does not disturb the loop. Each waiter
    // gets a null link and false, meaning no link but no failed proof either.
    auto opening = std::move(opening_);
    opening_.clear();
    for (auto& [id, entry] : opening)
        for (auto& waiter : entry.Waiters)
            waiter(nullptr, false);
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

// Returns a copy whose shared pointers keep the profiles alive, so callers can use them without
// holding mutex_.
std::vector<std::shared_ptr<ProfileCore>> ManagerCore::Profiles() const
{
    std::lock_guard lock(mutex_);
    return profiles_;
}

// A disabled profile is treated as absent, so the result is null for it as for an unknown
// identifier.
std::shared_ptr<ProfileCore> ManagerCore::FindProfile(const std::string& identifier) const
{
    for (const auto& profile : Profiles())
        if (profile->Identifier == identifier && profile->Enabled())
            return profile;
    return nullptr;
}

// Profiles beyond kMaxProfiles are left out silently, the earliest added taking precedence.
std::vector<wire::ProfileDesc> ManagerCore::VisibleProfiles() const
{
    std::vector<wire::ProfileDesc> visible;
    for (const auto& profile : Profiles())
        if (profile->Visible() && visible.size() < wire::kMaxProfiles)
            visible.push_back(profile->Describe());
    return visible;
}

}  // namespace tether
