/*
 * Adds to the base viewer a set of switches that change how it answers, and counters fed by its
 * own log lines. The setters and the remote actions meet in the state under mutex_, while changes
 * to the profile go through UseComponents, whose false result the profile setters turn into an
 * exception. Log takes mutex_ itself, so no method here may log while it holds that lock. A
 * shutdown sets a flag and wakes the replies that are being held back.
 */
#include "SampleViewer.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace viewer {

namespace {

// The action of a name given in any letter case.
contract::Action ActionNamed(const std::string& name)
{
    auto sameName = [&](std::string_view action) {
        // The four-iterator form compares lengths too, so "Next" does not match "NextImage". The
        // unsigned char parameters keep std::tolower defined for bytes above 127.
        return std::equal(action.begin(), action.end(), name.begin(), name.end(),
                          [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
    };
    for (contract::Action action : contract::kActions)
        if (sameName(contract::NameOf(action)))
            return action;
    throw std::invalid_argument("the sample viewer publishes no action named '" + name + "'");
}

// Raised by an action the viewer answers as not run: the framework then
// reports it to the remote as not run.
class ActionNotRun : public std::runtime_error {
public:
    explicit ActionNotRun(const std::string& name) : std::runtime_error("action " + name + " answered as not run") {}
};

void ThrowShutDown()
{
    throw std::runtime_error("the sample viewer has shut down");
}

}  // namespace

SampleViewer::SampleViewer(ViewerOptions options) : ViewerPeer(std::move(options)) {}

SampleViewer::~SampleViewer()
{
    // While this part still exists: the framework's handlers call into it.
    AnnounceShutdown();
}

void SampleViewer::SetAcceptConnections(bool accept)
{
    if (!UseComponents([&](tether::TTetheringManager&, tether::TTetheringAppProfile& profile) {
            profile.SetAcceptConnections(accept);
        }))
        ThrowShutDown();
}

void SampleViewer::SetActionAnswer(const std::string& actionName, bool runs)
{
    // An unknown name raises here, before any state has changed.
    const contract::Action action = ActionNamed(actionName);
    std::lock_guard lock(mutex_);
    if (runs)
        notRun_.erase(action);
    else
        notRun_.insert(action);
}

void SampleViewer::SetActionPublished(const std::string& actionName, bool published)
{
    const contract::Action action = ActionNamed(actionName);
    if (!UseComponents([&](tether::TTetheringManager&, tether::TTetheringAppProfile& profile) {
            profile.RemoveAction(contract::NameOf(action));  // no duplicate when published twice
            if (published)
                profile.AddAction(contract::NameOf(action), [this, action] { AnswerRemoteAction(action); });
        }))
        ThrowShutDown();
}

void SampleViewer::SetReplyDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(mutex_);
    replyDelay_ = delay;
}

void SampleViewer::VanishWithoutAnnouncing()
{
    UseComponents([](tether::TTetheringManager& manager, tether::TTetheringAppProfile&) { manager.SetEnabled(false); });
}

void SampleViewer::AnswerRemoteAction(contract::Action action)
{
    {
        // The wait releases the mutex, so setters and getters still work during a delay. notRun_
        // is read only afterwards: an answer switched to not-run 2 s into a 5 s delay still
        // applies to the held action. The predicate ignores spurious wakes and skips the wait once
        // a shutdown has begun.
        std::unique_lock lock(mutex_);
        if (replyDelay_.count() > 0)
            shutdownSignal_.wait_for(lock, replyDelay_, [this] { return shuttingDown_; });
        if (notRun_.contains(action)) {
            // Log locks mutex_ again and std::mutex is not recursive, so logging before this
            // unlock would deadlock.
            lock.unlock();
            Log(std::string("not-run ") + contract::NameOf(action));
            throw ActionNotRun(contract::NameOf(action));
        }
    }
    ViewerPeer::AnswerRemoteAction(action);
}

void SampleViewer::ShutdownBegins()
{
    {
        // Set under the mutex, or a waiter could test the flag just before the change and then
        // sleep through the notification.
        std::lock_guard lock(mutex_);
        shuttingDown_ = true;
    }
    shutdownSignal_.notify_all();
}

void SampleViewer::Log(const std::string& line) const
{
    {
        std::lock_guard lock(mutex_);
        // The space ends each prefix: "action NextImage" records "NextImage", but a line starting
        // with "actions" counts as nothing.
        const auto counts = [&](std::string_view event) { return line.starts_with(event); };
        if (counts("paired "))
            ++pairings_;
        else if (counts("connected "))
            ++connections_;
        else if (counts("subscribed "))
            ++subscriptions_;
        else if (counts("action "))
            actionsRun_.push_back(line.substr(std::string_view("action ").size()));
    }
    ViewerPeer::Log(line);
}

int SampleViewer::Pairings() const
{
    std::lock_guard lock(mutex_);
    return pairings_;
}

int SampleViewer::Connections() const
{
    std::lock_guard lock(mutex_);
    return connections_;
}

int SampleViewer::Subscriptions() const
{
    std::lock_guard lock(mutex_);
    return subscriptions_;
}

std::vector<std::string> SampleViewer::ActionsRun() const
{
    std::lock_guard lock(mutex_);
    return actionsRun_;
}

}  // namespace viewer
