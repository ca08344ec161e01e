#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SlideShow.h"
#include "ViewerContract.h"
#include "tether/TetheringAppProfile.h"
#include "tether/TetheringManager.h"
#include "tether/TetheringSettings.h"

namespace viewer {

class ChangeTimer;
namespace web {
class WebGateway;
}

// What happened to the viewer's links with remote managers.
enum class RemoteLinkChange {
    Linked,    // a remote manager paired
    Unlinked,  // a paired remote manager is gone: it shut down or its link died
    Refused,   // a pairing failed: the codes differ
};

// What changed of the web remote.
enum class WebRemoteChange {
    Switched,         // it was turned on or off
    PairingLinkUsed,  // a phone spent a pairing link: show a new one
    Remotes,          // a web remote linked or went (WebRemotes() tells how many)
};

struct ViewerOptions {
    tether::TetheringSettings Settings;  // password, loopback-only, port base, time scale
    std::string Name;                    // the name remotes see when they search; empty: the host name
    std::string ManagerText = contract::kManagerText;
    std::string ProfileText = contract::kProfileText;
    std::string ImagesFolder;                        // empty: the built-in demo list
    std::optional<std::vector<std::string>> Images;  // when set: these names, ImagesFolder not read
    std::chrono::milliseconds ChangeInterval{3000};  // slide-show step while running with auto change on
    // The viewer window shows its pairing code only when asked (P, the menu).
    bool HideCode = false;
    std::function<void(const std::string&)> Log;  // one line per event; default: stdout, flushed
    // Called after the show changed and its resources were published, with
    // the action's name or "tick" (the change timer), on the thread that
    // changed it, without the viewer's lock held.
    std::function<void(const std::string& cause)> OnShowChanged;
    // Called after a change of the remote links (LinkedRemotes() tells the
    // new count), on the framework's delivery thread, without the lock held.
    std::function<void(RemoteLinkChange)> OnRemoteLink;
    // The web remote (viewer/web): served from Start() on when set, on
    // WebPort (0: the port after the framework's ranges, PortAfterRanges);
    // the keys phones get are kept in KeyFile (empty: for this run only).
    bool WebRemote = false;
    std::uint16_t WebPort = 0;
    std::string KeyFile;
    // Called when something of the web remote changed, on the thread that
    // changed it (a framework thread, mostly), without the lock held.
    std::function<void(WebRemoteChange)> OnWebRemote;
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

// A viewer on the tethering framework: the peer the remote finds, pairs
// with, connects to and drives. Both viewer programs use it: the viewer
// window runs its keys as actions through RunOwnAction and shows the new
// state when OnShowChanged tells it to; the headless sample viewer adds its
// test controls (viewer/sample/SampleViewer.h).
//
// Its manager and profile advertise the viewer's identity and name, publish the
// fifteen viewer actions, the two text resources and the web remote's
// previews, and raise their events
// on the framework's delivery thread (SynchronizeEvents off), so that a test
// may drive a remote from the main thread of the same process. The show
// state is guarded by one lock, since actions, the change timer and the
// caller's commands come from different threads. A remote profile that
// subscribes to a resource is sent its current value at once. A resource is
// republished when its text changes; the image list also when only the
// settings changed (after them), since remotes fetch the settings on each
// image-list notice and at no other time.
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
//   remote-shutdown <manager identifier>  a paired manager announced its shutdown
//   error <message>                     the framework reported an error
//   web-remote <address>                the web remote is served there
//   web-remote-off                      the web remote was turned off
//   shutdown                            the shutdown is being announced
class ViewerPeer {
public:
    explicit ViewerPeer(ViewerOptions options);
    virtual ~ViewerPeer();  // announces the shutdown unless done before
    ViewerPeer(const ViewerPeer&) = delete;
    ViewerPeer& operator=(const ViewerPeer&) = delete;

    // Enables the manager: listening and discoverable. Raises
    // std::runtime_error when it cannot start listening.
    void Start();

    // Destroys the profile and the manager: paired managers are told of the
    // shutdown. Later calls do nothing.
    void AnnounceShutdown();

    // Runs the named action (exact name, one of the contract's actions) as
    // the viewer's own user asked for it: changes the show, publishes, logs
    // "action <name>" and calls OnShowChanged, as a remote's action does.
    // Raises std::invalid_argument for another name.
    void RunOwnAction(const std::string& name);
    // Shows other images (names as the remote sees them), from `first`:
    // publishes the new state and calls OnShowChanged with "images".
    void ReplaceImages(std::vector<std::string> images, std::size_t first = 0);

    // ---- the web remote ----
    bool WebRemoteOn() const;
    // Serves the web remote or stops serving it (every web connection
    // closes). Raises std::runtime_error naming the port when it cannot
    // listen.
    void SetWebRemote(bool on);
    // Where a browser on the network opens it, "http://<address>:<port>/";
    // empty while off.
    std::string WebAddress() const;
    // A link with which one phone pairs: WebAddress() and a fresh pairing
    // ticket after '#', good once within `lifetime`; empty while off. Shown
    // to a person only (a QR code): never logged.
    std::string NewPairingLink(std::chrono::milliseconds lifetime);
    // Forgets every phone's key and closes every web remote's link.
    void ForgetWebRemotes();
    // Web remotes linked now: those that follow the previews.
    std::size_t WebRemotes() const;
    // Previews cost nothing until a web remote follows them; then the owner
    // publishes them (kPreviewsResource's format) with SetPreviews.
    bool PreviewsWanted() const;
    void SetPreviews(std::vector<std::uint8_t> value);

    // The name remotes see (the host name unless one was given).
    const std::string& Name() const { return name_; }
    // The remote managers paired now and not gone since.
    std::size_t LinkedRemotes() const;
    // Whether a remote whose address never proved the code may pair (true
    // at first): a window takes first pairings only while its code is on
    // its screen, so nothing can guess at it meanwhile.
    void TakeFirstPairings(bool take);

    // The current image, the show and both resource texts, a few lines.
    std::string StatusText() const;
    ShowState State() const;
    std::string ImageListText() const;  // the image-list resource's current text
    std::string SettingsText() const;   // the settings resource's current text

protected:
    // What a test double builds on (the sample viewer's test controls).

    // A remote asked for the action, on the framework's delivery thread:
    // runs it. An error that leaves it answers the remote that the action
    // did not run.
    virtual void AnswerRemoteAction(contract::Action action);
    // Called as the shutdown begins, before the components go (again on a
    // later AnnounceShutdown).
    virtual void ShutdownBegins() {}
    // Writes one event line to the options' log.
    virtual void Log(const std::string& line) const;

    // Publishes `rawText` as the named resource's value, exactly as given. The
    // viewer's next change publishes its own text again. Resource names are
    // matched without regard to letter case; an unknown one raises
    // std::invalid_argument.
    void SetResourceText(const std::string& resourceName, const std::string& rawText);
    // Withdraws the named resource (its subscriptions end) or publishes it
    // again with its current text.
    void SetPublishing(const std::string& resourceName, bool published);
    // Runs `use` on the manager and the profile under the viewer's lock;
    // false, without running it, once the viewer has shut down.
    bool UseComponents(const std::function<void(tether::TTetheringManager&, tether::TTetheringAppProfile&)>& use);
    // Raise std::runtime_error once the viewer has shut down.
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
    void Perform(contract::Action action);
    void ChangeTick();  // on the timer's thread
    void PublishStateLocked();
    // Publishes `text` when it differs from the current one, or always when
    // `force` is set; tells whether it published.
    bool SetTextLocked(Resource& resource, const std::string& text, bool force = false);
    Resource& ResourceNamed(const std::string& name);
    void ShowChanged(const std::string& cause) const;
    // Records a link change and tells the owner.
    void RemoteLinkChanged(RemoteLinkChange change, const std::string& managerId);
    void WebRemoteChanged(WebRemoteChange change) const;

    ViewerOptions options_;
    mutable std::mutex mutex_;  // guards everything below except the components
    SlideShow show_;
    Resource imageList_;
    Resource settings_;
    std::string name_;
    std::set<std::string> linked_;  // identifiers of the remote managers linked now
    std::string lastError_;         // the framework's last error report
    // Set while the components exist; destroyed by AnnounceShutdown outside the
    // lock, because destroying them waits for a handler that may wait for it.
    std::unique_ptr<tether::TTetheringManager> manager_;
    std::unique_ptr<tether::TTetheringAppProfile> profile_;
    tether::TLocalResource* previews_ = nullptr;  // null after shutdown
    // The web gateway, while it serves; before the manager, whose streams it feeds.
    mutable std::mutex webMutex_;
    std::unique_ptr<web::WebGateway> gateway_;
    std::unique_ptr<ChangeTimer> timer_;  // last: stops first
};

}  // namespace viewer
