#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ViewerPeer.h"

namespace viewer {

// The headless sample viewer: a viewer with the controls that tests and
// demos need and no real viewer has. It holds action replies back, answers
// actions as not run, withdraws actions and resources, publishes raw texts,
// refuses connections, vanishes without a word, and counts the events it
// logged. Only the sample viewer program and the tests link it.
//
// One log line more than a viewer's:
//   not-run <action name>               an action was answered as not run
class SampleViewer : public ViewerPeer {
public:
    explicit SampleViewer(ViewerOptions options);
    ~SampleViewer() override;  // announces the shutdown unless done before

    using ViewerPeer::SetPublishing;
    using ViewerPeer::SetResourceText;

    // Whether the profile accepts connections from remote profiles.
    void SetAcceptConnections(bool accept);

    // Action names are matched without regard to letter case; an unknown one
    // raises std::invalid_argument.
    // Whether the named action runs when asked, or is answered as not run
    // without changing anything.
    void SetActionAnswer(const std::string& actionName, bool runs);
    // Withdraws the named action or publishes it again.
    void SetActionPublished(const std::string& actionName, bool published);
    // Holds every action's reply back for `delay` before the action runs
    // (zero: answer at once). A shutdown ends a held-back reply early.
    void SetReplyDelay(std::chrono::milliseconds delay);

    // Disables the manager: every link drops, nothing is announced.
    void VanishWithoutAnnouncing();

    // What it logged so far.
    int Pairings() const;
    int Connections() const;
    int Subscriptions() const;
    std::vector<std::string> ActionsRun() const;  // by remotes and RunOwnAction, in order

    using ViewerPeer::Manager;
    using ViewerPeer::Profile;

protected:
    void AnswerRemoteAction(contract::Action action) override;
    void ShutdownBegins() override;
    void Log(const std::string& line) const override;

private:
    mutable std::mutex mutex_;                // guards everything below
    std::condition_variable shutdownSignal_;  // wakes held-back replies
    bool shuttingDown_ = false;
    std::chrono::milliseconds replyDelay_{0};
    std::set<contract::Action> notRun_;  // actions answered as not run
    mutable int pairings_ = 0;
    mutable int connections_ = 0;
    mutable int subscriptions_ = 0;
    mutable std::vector<std::string> actionsRun_;
};

}  // namespace viewer
