#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SlideShow.h"
#include "tether/TetheringAppProfile.h"
#include "tether/TetheringManager.h"
#include "tether/TetheringSettings.h"

namespace viewer {

class ChangeTimer;

// What happened to the viewer's links with remote managers.
enum class RemoteLinkChange {
    Linked,    // a remote manager paired
    Unlinked,  // a paired remote manager is gone: it shut down or its link died
    Refused,   // a pairing failed: the codes differ
};

struct SampleViewerOptions {
    tether::TetheringSettings Settings;  // password, loopback-only, port base, time scale
    std::string Name;                    // the name remotes see when they search; empty: the host name
    std::string ManagerText = "07792bbf-c9f8-8816-d33b-3e07343c1b1d";
    std::string ProfileText = "9ba378c1-fcff-7559-3edc-6122eaa29f27";
    std::string ImagesFolder;                        // empty: the built-in demo list
    std::optional<std::vector<std::string>> Images;  // when set: these names, ImagesFolder not read
    std::chrono::milliseconds ChangeInterval{3000};  // slide-show step while running with auto change on
    std::chrono::milliseconds ReplyDelay{0};         // every action's reply is held back this long
    std::function<void(const std::string&)> Log;     // one line per event; default: stdout, flushed
    // Called after the show changed and its resources were published, with
    // the action's name or "tick" (the change timer), on the thread that
    // changed it, without the viewer's lock held.
    std::function<void(const std::string& cause)> OnShowChanged;
    // Called after a change of the remote links (LinkedRemotes() tells the
    // new count), on the framework's delivery thread, without the lock held.
    std::function<void(RemoteLinkChange)> OnRemoteLink;
};

// One image of the show, as a window needs it.
struct ShowImage {
    std::size_t Index = 0;  // into the show's image list
    std::string Name;
    int QuarterTurns = 0;  // clockwise, 0..3
};

// What a window shows of the show at one moment.
struct ShowState {
    std::size_t ImageCount = 0;
    std::optional<ShowImage> Current, Previous, Next;  // none without images
    bool Running = false;
    bool FullScreen = false;
    std::size_t Marked = 0;  // length of the custom show list
};

// A headless image viewer on the tethering framework: the peer the remote
// finds, pairs with, connects to and drives.
//
// Its manager and profile advertise the viewer's identity and name, publish the
// fifteen viewer actions and the two text resources, and raise their events
// on the framework's delivery thread (SynchronizeEvents off), so that a test
// may drive a remote from the main thread of the same process. The show
// state is guarded by one lock, since actions, the change timer and the
// caller's commands come from different threads. A remote profile that
// subscribes to a resource is sent its current value at once.
//
// The image viewer window uses it as its networked peer: the window's keys
// run actions through RunOwnAction, and OnShowChanged tells the window to
// show the new state.
//
// Log lines, one per event:
//   listening <manager identifier>      Start() enabled the manager
//   paired <manager identifier>         a pairing with a remote manager
//   auth-error <manager identifier>     a pairing that failed on the password
//   connected <profile identifier>      a remote profile connected
//   subscribed <resource name>          a remote profile subscribed to a resource
//   action <action name>                an action ran, asked by a remote or by
//                                       RunOwnAction (after the state changed
//                                       and the resources whose text changed
//                                       were republished)
//   not-run <action name>               an action was answered as not run
//   remote-shutdown <manager identifier>  a paired manager announced its shutdown
//   error <message>                     the framework reported an error
//   shutdown                            the shutdown is being announced
class SampleViewer {
public:
    explicit SampleViewer(SampleViewerOptions options);
    ~SampleViewer();  // announces the shutdown unless done before
    SampleViewer(const SampleViewer&) = delete;
    SampleViewer& operator=(const SampleViewer&) = delete;

    // Enables the manager: listening and discoverable. Raises
    // std::runtime_error when it cannot start listening.
    void Start();

    // Publishes `rawText` as the named resource's value, exactly as given. The
    // viewer's next change publishes its own text again. Resource names are
    // matched without regard to letter case; an unknown one raises
    // std::invalid_argument.
    void SetResourceText(const std::string& resourceName, const std::string& rawText);
    // Withdraws the named resource (its subscriptions end) or publishes it
    // again with its current text.
    void SetPublishing(const std::string& resourceName, bool published);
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

    // Destroys the profile and the manager: paired managers are told of the
    // shutdown. Later calls do nothing.
    void AnnounceShutdown();
    // Disables the manager: every link drops, nothing is announced.
    void VanishWithoutAnnouncing();

    // Runs the named action (exact name, one of kActionNames) as the
    // viewer's own user asked for it: changes the show, publishes, logs
    // "action <name>" and calls OnShowChanged, as a remote's action does,
    // but is never held back or answered as not run.
    void RunOwnAction(const std::string& name);
    // Shows other images (names as the remote sees them), from `first`:
    // publishes the new state and calls OnShowChanged with "images".
    void ReplaceImages(std::vector<std::string> images, std::size_t first = 0);

    // The name remotes see (the host name unless one was given).
    const std::string& Name() const { return name_; }
    // The remote managers paired now and not gone since.
    std::size_t LinkedRemotes() const;

    // The current image, the show and both resource texts, a few lines.
    std::string StatusText() const;
    ShowState State() const;

    // For tests.
    int Pairings() const;
    int Connections() const;
    int Subscriptions() const;
    std::vector<std::string> ActionsRun() const;
    std::string ImageListText() const;  // the image-list resource's current text
    std::string SettingsText() const;   // the settings resource's current text
    tether::TTetheringManager& Manager();
    tether::TTetheringAppProfile& Profile();

private:
    // One of the two published resources.
    struct Resource {
        std::string Name;
        std::string Text;                         // current value
        tether::TLocalResource* Local = nullptr;  // null while withdrawn or after shutdown
    };

    void WireEvents();
    void RunAction(const std::string& name);  // on the delivery thread
    void Perform(const std::string& name);
    void ChangeTick();  // on the timer's thread
    void HoldReplyBack();
    void PublishStateLocked();
    // Publishes `text` when it differs from the current one, or always when
    // `force` is set (raw texts set for tests).
    void SetTextLocked(Resource& resource, const std::string& text, bool force = false);
    Resource& ResourceNamed(const std::string& name);
    void Log(const std::string& line) const;
    void ShowChanged(const std::string& cause) const;
    // Records a link change and tells the owner.
    void RemoteLinkChanged(RemoteLinkChange change, const std::string& managerId);

    SampleViewerOptions options_;
    mutable std::mutex mutex_;  // guards everything below except the components
    SlideShow show_;
    Resource imageList_;
    Resource settings_;
    std::string name_;
    std::set<std::string> linked_;  // identifiers of the remote managers linked now
    int pairings_ = 0;
    int connections_ = 0;
    int subscriptions_ = 0;
    std::string lastError_;  // the framework's last error report
    std::vector<std::string> actionsRun_;
    std::set<std::string> notRun_;  // actions answered as not run
    std::chrono::milliseconds replyDelay_;
    std::condition_variable shutdownSignal_;  // wakes held-back replies
    // Set while the components exist; destroyed by AnnounceShutdown outside the
    // lock, because destroying them waits for a handler that may wait for it.
    std::unique_ptr<tether::TTetheringManager> manager_;
    std::unique_ptr<tether::TTetheringAppProfile> profile_;
    std::unique_ptr<ChangeTimer> timer_;  // last: stops first
};

}  // namespace viewer
