/*
 * Keeps a slide show and the texts published about it in step. Actions from remotes and from the
 * viewer's own user meet in Perform; like ReplaceImages and the timer's ChangeTick, it changes the
 * show and publishes under mutex_, then tells the owner once the lock is free. The constructor
 * builds manager, profile and, last, the timer; Start makes the manager listen and may add the web
 * gateway. AnnounceShutdown moves the components out under the lock and destroys them outside it.
 * webMutex_ guards the gateway and is taken first where both locks are held.
 */
#include "ViewerPeer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "ChangeTimer.h"
#include "ColonListWriter.h"
#include "ImageList.h"
#include "Network.h"
#include "SettingsText.h"
#include "ViewerActions.h"
#include "WebPage.h"

namespace viewer {

namespace {

bool SameName(std::string_view a, std::string_view b)
{
    // The form with both end iterators also compares lengths, so a name that is only the beginning
    // of the other does not match.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::function<void(const std::string&)> StdoutLog()
{
    return [](const std::string& line) {
        // Static, so every copy of this function shares the one mutex and lines from different
        // threads, or from several viewers in a process, do not mix.
        static std::mutex outputMutex;
        std::lock_guard lock(outputMutex);
        std::cout << line << std::endl;
    };
}

// Actions after which the change timer waits a whole interval again, as a
// viewer does after the user changed the image or started the show.
bool RestartsTheInterval(contract::Action action)
{
    using contract::Action;
    return action == Action::NextImage || action == Action::PreviousImage || action == Action::StartShow;
}

const char* OrderName(ShowOrder order)
{
    switch (order) {
        case ShowOrder::Turn:
            return "turn";
        case ShowOrder::Random:
            return "random";
        case ShowOrder::Shuffle:
            return "shuffle";
        case ShowOrder::Reverse:
            return "reverse";
    }
    // Reached only by a value outside the enum's names; the switch has no default, so a compiler
    // can warn about an order left out.
    return "?";
}

std::vector<std::string> ShowImages(const ViewerOptions& options)
{
    // A list that is set wins even when it is empty: the show then has no images and does not fall
    // back to the demo list.
    if (options.Images)
        return *options.Images;
    return options.ImagesFolder.empty() ? DemoImageNames() : LoadImageFolder(options.ImagesFolder);
}

// The address a phone on the network reaches this machine at: 127.0.0.1
// when the framework stays on loopback, else the first interface's own,
// a private one first.
std::string WebHost(bool loopbackOnly)
{
    if (loopbackOnly)
        return "127.0.0.1";
    std::vector<std::uint32_t> own;
    for (const auto& entry : tavlore::os::BroadcastInterfaces())
        own.push_back(entry.Own);
    // The first octet sits in the top byte. 172u << 4 | 1 is 2753, the top twelve bits shared by
    // 172.16 through 172.31; 192u << 8 | 168 is 49320, the top sixteen bits of 192.168.
    auto isPrivate = [](std::uint32_t a) {
        return (a >> 24) == 10 || (a >> 20) == (172u << 4 | 1) || (a >> 16) == (192u << 8 | 168);
    };
    // Stable, so among the private addresses the one whose interface was listed first is still
    // used.
    std::stable_partition(own.begin(), own.end(), isPrivate);
    if (own.empty())
        return "127.0.0.1";
    const std::uint32_t a = own.front();
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) +
           "." + std::to_string(a & 255);
}

}  // namespace

// options_ is declared before show_, so it is already filled when ShowImages reads it; the
// moved-from parameter must not be used from here on.
ViewerPeer::ViewerPeer(ViewerOptions options) : options_(std::move(options)), show_(ShowImages(options_))
{
    if (!options_.Log)
        options_.Log = StdoutLog();
    if (options_.Settings.Password.empty())
        throw std::runtime_error(
            "no pairing code: set TETHER_PASSWORD or the viewer-code of the Tavlore settings file");
    if (options_.ChangeInterval.count() <= 0)
        throw std::invalid_argument("the change interval must be positive");

    imageList_.Name = contract::kImageListResource;
    // Both texts are written before the resources are added below, so their first published values
    // already describe the show.
    imageList_.Text = WriteColonList(show_.CurrentPrevNextItems());
    settings_.Name = contract::kSettingsResource;
    settings_.Text = WriteSettingsText(show_.Settings());

    manager_ = std::make_unique<tether::TTetheringManager>(options_.Settings);
    manager_->SetText(options_.ManagerText);
    manager_->SetName(options_.Name);
    name_ = manager_->Name();
    manager_->SetPassword(options_.Settings.Password);
    // Must stay below the manager's constructor and SetPassword, which both read the code from
    // options_.
    tether::WipePairingCode(options_.Settings.Password);  // the manager holds it in guarded memory
    manager_->SetAllowedAdapters("Network");
    manager_->SetSynchronizeEvents(false);

    profile_ = std::make_unique<tether::TTetheringAppProfile>();
    profile_->SetManager(manager_.get());
    profile_->SetText(options_.ProfileText);
    profile_->SetGroup(contract::kProfileGroup);
    profile_->SetSynchronizeEvents(false);
    profile_->SetNotifyOnSubscribe(true);  // a new remote shows the viewer's state at once
    // Each handler captures its action by value, because the loop variable is gone when a remote
    // asks. It calls the virtual AnswerRemoteAction, so a derived class can answer differently.
    for (contract::Action action : contract::kActions)
        profile_->AddAction(contract::NameOf(action), [this, action] { AnswerRemoteAction(action); });
    // Local points at an object the profile holds, so it has to be cleared before the resource is
    // removed or the profile destroyed.
    for (Resource* resource : {&imageList_, &settings_})
        resource->Local = &profile_->AddResource(resource->Name, tether::TRemoteResourceType::Data,
                                                 tether::TResourceValue::FromString(resource->Text));
    previews_ = &profile_->AddResource(std::string(contract::kPreviewsResource), tether::TRemoteResourceType::Data,
                                       tether::TResourceValue::FromStream({}));
    WireEvents();

    // Created last because ChangeTick uses the show and both resources, which must be complete by
    // the first tick.
    timer_ = std::make_unique<ChangeTimer>(options_.ChangeInterval, [this] { ChangeTick(); });
}

// Virtual calls made from here reach this class's own ShutdownBegins and Log, since the derived
// part is already gone. A derived class that needs its overrides to run has to call
// AnnounceShutdown in its own destructor.
ViewerPeer::~ViewerPeer()
{
    // The components go first: their delivery thread may still be running an
    // action that restarts the timer.
    AnnounceShutdown();
    timer_.reset();
}

void ViewerPeer::WireEvents()
{
    // One handler serves pairings begun by either side. The identifiers are kept in a set, so a
    // manager reported twice still counts once.
    auto paired = [this](TObject*, const tether::TTetheringManagerInfo& info) {
        Log("paired " + info.ManagerIdentifier);
        RemoteLinkChanged(RemoteLinkChange::Linked, info.ManagerIdentifier);
    };
    manager_->OnPairedFromLocal = paired;
    manager_->OnPairedToRemote = paired;
    auto authError = [this](TObject*, const tether::TTetheringManagerInfo& info) {
        Log("auth-error " + info.ManagerIdentifier);
        RemoteLinkChanged(RemoteLinkChange::Refused, info.ManagerIdentifier);
    };
    manager_->OnAuthErrorFromLocal = authError;
    manager_->OnAuthErrorFromRemote = authError;
    manager_->OnRemoteManagerShutdown = [this](TObject*, const std::string& managerId) {
        Log("remote-shutdown " + managerId);
        RemoteLinkChanged(RemoteLinkChange::Unlinked, managerId);
        WebRemoteChanged(WebRemoteChange::Remotes);
    };
    manager_->OnPairingTicketUsed = [this](TObject*) { WebRemoteChanged(WebRemoteChange::PairingLinkUsed); };
    manager_->OnError = [this](TObject*, const std::string& error) {
        {
            // Stored before the line is logged, since Start polls lastError_ for the reason of a
            // failed start. The block frees the lock first, so that a log function may call back
            // into the viewer.
            std::lock_guard lock(mutex_);
            lastError_ = error;
        }
        Log("error " + error);
    };

    profile_->OnRemoteProfileConnected = [this](TObject*, const tether::TTetheringProfileInfo& profile) {
        Log("connected " + profile.ProfileIdentifier);
    };
    profile_->OnRemoteSubscribed = [this](TObject*, const std::string&, const std::string& resourceName) {
        Log("subscribed " + resourceName);
        // Following the previews is what makes a remote count as a web remote, as in WebRemotes();
        // other subscriptions are only logged.
        if (SameName(resourceName, contract::kPreviewsResource))
            WebRemoteChanged(WebRemoteChange::Remotes);
    };
}

// A refused pairing leaves the set as it is and is only passed on. The owner is called after the
// lock is released, because it may ask for LinkedRemotes(), which takes the same non-recursive
// mutex.
void ViewerPeer::RemoteLinkChanged(RemoteLinkChange change, const std::string& managerId)
{
    {
        std::lock_guard lock(mutex_);
        if (change == RemoteLinkChange::Linked)
            linked_.insert(managerId);
        else if (change == RemoteLinkChange::Unlinked)
            linked_.erase(managerId);
    }
    if (options_.OnRemoteLink)
        options_.OnRemoteLink(change);
}

void ViewerPeer::TakeFirstPairings(bool take)
{
    UseComponents([take](tether::TTetheringManager& manager, tether::TTetheringAppProfile&) {
        manager.SetTakesFirstPairings(take);
    });
}

std::size_t ViewerPeer::LinkedRemotes() const
{
    std::lock_guard lock(mutex_);
    return linked_.size();
}

void ViewerPeer::WebRemoteChanged(WebRemoteChange change) const
{
    if (options_.OnWebRemote)
        options_.OnWebRemote(change);
}

void ViewerPeer::Start()
{
    // Only the pointer is fetched under the lock. Enabling and waiting happen without it, because
    // the error handler needs the lock to store its reason.
    tether::TTetheringManager* manager;
    {
        std::lock_guard lock(mutex_);
        if (!manager_)
            throw std::runtime_error("the sample viewer has shut down");
        manager = manager_.get();
    }
    manager->SetEnabled(true);
    if (!manager->Enabled()) {
        // The reason comes as an error event from the delivery thread.
        std::string reason;
        // Waits at most 100 times 10 ms, about a second, and ends as soon as a reason is there.
        // The lock is taken only after each sleep, which leaves the delivery thread room to write
        // it.
        for (int i = 0; i < 100 && reason.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::lock_guard lock(mutex_);
            reason = lastError_;
        }
        throw std::runtime_error("the sample viewer's manager could not start listening" +
                                 (reason.empty() ? std::string() : ": " + reason));
    }
    Log("listening " + manager->Identifier());
    // A failure with the keys or the web remote is logged and goes no further: the manager is
    // already listening, so the viewer still serves its other remotes.
    try {
        manager->UseKeys(options_.KeyFile);  // also for a web remote turned on later
        if (options_.WebRemote)
            SetWebRemote(true);
    } catch (const std::exception& error) {
        Log(std::string("error web remote: ") + error.what());
    }
}

bool ViewerPeer::WebRemoteOn() const
{
    std::lock_guard lock(webMutex_);
    return gateway_ != nullptr;
}

void ViewerPeer::SetWebRemote(bool on)
{
    // Declared outside the locked block so that the old gateway outlives the lock.
    std::unique_ptr<web::WebGateway> stopped;
    {
        std::lock_guard lock(webMutex_);
        // Asking for the state it already has changes nothing, and neither logs nor calls the
        // owner.
        if (on == (gateway_ != nullptr))
            return;
        if (!on) {
            stopped = std::move(gateway_);
        } else {
            // Manager() takes mutex_ while webMutex_ is held. Code that took the two in the
            // opposite order could deadlock with this. It throws after the shutdown, so no gateway
            // can start then.
            tether::TTetheringManager& manager = Manager();
            web::WebGatewayOptions gateway;
            gateway.Port = options_.WebPort ? options_.WebPort : tether::PortAfterRanges(options_.Settings);
            gateway.LoopbackOnly = options_.Settings.LoopbackOnly;
            gateway.Assets = web::WebPageAssets();
            // The handler keeps a reference to the manager, so the gateway must be destroyed
            // before the manager, as AnnounceShutdown does.
            gateway.OnStream = [&manager](std::shared_ptr<tether::TTetheringStream> stream,
                                          const std::string& peerAddress) {
                manager.AcceptStream(std::move(stream), peerAddress);
            };
            gateway_ = std::make_unique<web::WebGateway>(std::move(gateway));
        }
    }
    stopped.reset();  // outside the lock: it waits for its thread
    if (on)
        Log("web-remote " + WebAddress());
    else
        Log("web-remote-off");
    WebRemoteChanged(WebRemoteChange::Switched);
}

std::string ViewerPeer::WebAddress() const
{
    std::lock_guard lock(webMutex_);
    if (!gateway_)
        return "";
    // The port is asked of the gateway itself, not of the options, where 0 stands for a port
    // worked out in SetWebRemote.
    return "http://" + WebHost(options_.Settings.LoopbackOnly) + ":" + std::to_string(gateway_->Port()) + "/";
}

std::string ViewerPeer::NewPairingLink(std::chrono::milliseconds lifetime)
{
    const std::string address = WebAddress();
    // An empty address means the web remote is off, so no ticket is made that nobody could use.
    if (address.empty())
        return "";
    auto ticket = Manager().NewPairingTicket(lifetime);
    std::string link = address + "#pair=" + ticket.Name + "." + ticket.Secret;
    // Overwrites the ticket's copy of the secret once the link is built. The link holds it as
    // well, so it must stay out of the log.
    std::fill(ticket.Secret.begin(), ticket.Secret.end(), '\0');
    return link;
}

void ViewerPeer::ForgetWebRemotes()
{
    {
        std::lock_guard lock(webMutex_);
        if (gateway_)
            gateway_->CloseAll();
    }
    // Runs even while the web remote is off, so kept keys are forgotten too. webMutex_ is already
    // free here, as Manager() needs only the other lock.
    Manager().ForgetKeys();
    WebRemoteChanged(WebRemoteChange::Remotes);
}

std::size_t ViewerPeer::WebRemotes() const
{
    std::lock_guard lock(mutex_);
    return previews_ ? previews_->SubscriberCount() : 0;
}

bool ViewerPeer::PreviewsWanted() const
{
    return WebRemotes() > 0;
}

void ViewerPeer::SetPreviews(std::vector<std::uint8_t> value)
{
    std::lock_guard lock(mutex_);
    // After the shutdown previews_ is null and the value is dropped silently, so a late caller
    // needs no check of its own.
    if (previews_)
        previews_->SetValue(tether::TResourceValue::FromStream(std::move(value)));
}

void ViewerPeer::AnswerRemoteAction(contract::Action action)
{
    Perform(action);
}

void ViewerPeer::RunOwnAction(const std::string& name)
{
    const std::optional<contract::Action> action = contract::ActionNamed(name);
    // Checked before anything is touched, so an unknown name leaves show, log and owner alone.
    if (!action)
        throw std::invalid_argument("the viewer has no action named '" + name + "'");
    Perform(*action);
}

void ViewerPeer::Perform(contract::Action action)
{
    {
        // Change and publication share one lock, so another thread cannot publish a state in
        // between and remotes get the states in order. An exception from the action skips the
        // publication, the log line and the callback.
        std::lock_guard lock(mutex_);
        RunViewerAction(show_, action);
        PublishStateLocked();
    }
    // Done after the lock is released, since the timer's thread may be waiting for it in
    // ChangeTick. The full interval then counts from this action: with 3000 ms, an image chosen
    // 2900 ms after a tick is not replaced 100 ms later.
    if (timer_ && RestartsTheInterval(action))
        timer_->Restart();
    const std::string name = contract::NameOf(action);
    Log("action " + name);
    ShowChanged(name);
}

void ViewerPeer::ReplaceImages(std::vector<std::string> images, std::size_t first)
{
    {
        std::lock_guard lock(mutex_);
        show_.ReplaceImages(std::move(images), first);
        PublishStateLocked();
    }
    // Gives the first of the new images its whole interval.
    if (timer_)
        timer_->Restart();
    ShowChanged("images");
}

void ViewerPeer::ChangeTick()
{
    {
        std::lock_guard lock(mutex_);
        // Stopping the show does not stop the timer, so each tick asks here whether it may change
        // the image. The question and the step share one lock, so a stop cannot slip in between.
        if (!show_.ChangesAutomatically())
            return;
        show_.Next();
        PublishStateLocked();
    }
    ShowChanged("tick");
}

void ViewerPeer::ShowChanged(const std::string& cause) const
{
    if (options_.OnShowChanged)
        options_.OnShowChanged(cause);
}

void ViewerPeer::PublishStateLocked()
{
    // Remotes fetch the settings when the image list changes, and only then:
    // a change of the settings alone sends the image list again, after the
    // new settings are in place.
    const bool settingsChanged = SetTextLocked(settings_, WriteSettingsText(show_.Settings()));
    // When neither text differs, both calls return early and remotes are sent nothing.
    SetTextLocked(imageList_, WriteColonList(show_.CurrentPrevNextItems()), settingsChanged);
}

bool ViewerPeer::SetTextLocked(Resource& resource, const std::string& text, bool force)
{
    if (text == resource.Text && !force)
        return false;
    // The text is kept even while the resource is withdrawn, so SetPublishing can later bring it
    // back with the latest value.
    resource.Text = text;
    if (resource.Local)
        resource.Local->SetValue(tether::TResourceValue::FromString(text));
    return true;
}

ViewerPeer::Resource& ViewerPeer::ResourceNamed(const std::string& name)
{
    for (Resource* resource : {&imageList_, &settings_}) {
        if (SameName(resource->Name, name))
            return *resource;
    }
    throw std::invalid_argument("the sample viewer publishes no resource named '" + name + "'");
}

void ViewerPeer::SetResourceText(const std::string& resourceName, const std::string& rawText)
{
    std::lock_guard lock(mutex_);
    // Forced, so the same text can be sent twice in a row. Because the raw text replaces the
    // stored one, the next PublishStateLocked sees a difference and puts the viewer's own text
    // back.
    SetTextLocked(ResourceNamed(resourceName), rawText, true);
}

void ViewerPeer::SetPublishing(const std::string& resourceName, bool published)
{
    std::lock_guard lock(mutex_);
    Resource& resource = ResourceNamed(resourceName);
    if (!profile_)
        throw std::runtime_error("the sample viewer has shut down");
    // Acts only on a real change: publishing what is published, or withdrawing what is withdrawn,
    // does nothing.
    if (published && !resource.Local) {
        resource.Local = &profile_->AddResource(resource.Name, tether::TRemoteResourceType::Data,
                                                tether::TResourceValue::FromString(resource.Text));
    } else if (!published && resource.Local) {
        // Cleared before the removal, so that no pointer to the removed resource stays behind for
        // SetTextLocked to write through.
        resource.Local = nullptr;
        profile_->RemoveResource(resource.Name);
    }
}

bool ViewerPeer::UseComponents(
    const std::function<void(tether::TTetheringManager&, tether::TTetheringAppProfile&)>& use)
{
    std::lock_guard lock(mutex_);
    if (!manager_)
        return false;
    // The profile needs no test of its own, since both components are moved out together under
    // this lock. `use` runs with mutex_ held and must not call methods that take it, such as
    // State() or StatusText().
    use(*manager_, *profile_);
    return true;
}

void ViewerPeer::AnnounceShutdown()
{
    // Comes before the test for an earlier shutdown, so it runs on each call and an override must
    // bear being called again.
    ShutdownBegins();  // before the components wait for their handlers
    std::unique_ptr<tether::TTetheringManager> manager;
    std::unique_ptr<tether::TTetheringAppProfile> profile;
    {
        std::lock_guard lock(mutex_);
        if (!manager_)
            return;
        // The three pointers lead into the profile and are cleared under the same lock that takes
        // it away. A tick that comes later then finds null and only updates the stored texts.
        imageList_.Local = nullptr;
        settings_.Local = nullptr;
        previews_ = nullptr;
        manager = std::move(manager_);
        profile = std::move(profile_);
    }
    {
        std::unique_ptr<web::WebGateway> gateway;
        {
            std::lock_guard lock(webMutex_);
            gateway = std::move(gateway_);
        }
    }  // the web connections close before the manager goes
    Log("shutdown");
    // Outside the lock: destroying the components waits for their delivery
    // thread, whose handler may be waiting for the lock.
    profile.reset();
    // The profile went first because it was tied to this manager by SetManager.
    manager.reset();
}

std::string ViewerPeer::StatusText() const
{
    std::lock_guard lock(mutex_);
    std::ostringstream out;
    if (show_.Empty()) {
        out << "no images\n";
    } else {
        // Shown counting from one: index 0 of 5 images prints "1/5", and three quarter turns print
        // as 270 degrees.
        out << "image " << show_.CurrentIndex() + 1 << "/" << show_.Images().size() << ": "
            << show_.Images()[show_.CurrentIndex()] << " (rotated " << show_.QuarterTurns() * 90 << " degrees)\n";
    }
    out << "show " << (show_.Running() ? "running" : "stopped") << ", auto change "
        << (show_.AutoChange() ? "on" : "off") << ", order " << OrderName(show_.Order()) << ", "
        << (show_.FullScreen() ? "full screen" : "normal view") << ", custom show list of "
        << show_.CustomShowList().size() << "\n";
    for (const Resource* resource : {&imageList_, &settings_})
        out << resource->Name << (resource->Local ? "" : " (withdrawn)") << ": " << resource->Text << "\n";
    return out.str();
}

ShowState ViewerPeer::State() const
{
    // Everything is read under one lock, so the counts, flags and images belong to the same
    // moment.
    std::lock_guard lock(mutex_);
    ShowState state;
    state.ImageCount = show_.Images().size();
    state.Running = show_.Running();
    state.FullScreen = show_.FullScreen();
    state.Marked = show_.CustomShowList().size();
    // Leaves Current, Previous and Next unset, and keeps the lambda below from indexing an empty
    // list.
    if (show_.Empty())
        return state;
    auto image = [this](std::size_t index) {
        return ShowImage{index, show_.Images()[index], show_.QuarterTurnsOf(index)};
    };
    state.Current = image(show_.CurrentIndex());
    state.Previous = image(show_.PreviousIndex());
    state.Next = image(show_.NextIndex());
    return state;
}

void ViewerPeer::Log(const std::string& line) const
{
    // Never an empty function, since the constructor puts StdoutLog in its place. Callers in this
    // class hold neither lock, so the log function may ask the viewer for its state.
    options_.Log(line);
}

std::string ViewerPeer::ImageListText() const
{
    std::lock_guard lock(mutex_);
    // The copy is made before the lock is released, so the caller's string cannot change under it.
    return imageList_.Text;
}

std::string ViewerPeer::SettingsText() const
{
    std::lock_guard lock(mutex_);
    return settings_.Text;
}

tether::TTetheringManager& ViewerPeer::Manager()
{
    std::lock_guard lock(mutex_);
    if (!manager_)
        throw std::runtime_error("the sample viewer has shut down");
    // The lock covers only the test. The reference is used without it and must not be kept beyond
    // AnnounceShutdown; UseComponents holds the lock for the whole use instead.
    return *manager_;
}

tether::TTetheringAppProfile& ViewerPeer::Profile()
{
    std::lock_guard lock(mutex_);
    if (!profile_)
        throw std::runtime_error("the sample viewer has shut down");
    return *profile_;
}

}  // namespace viewer
