/*
 * Serves a slide show to remotes: each change to the show is made under one mutex, which also
 * covers publishing the two resource texts, while logging and the owner's callbacks run after it
 * is released. Remote actions enter through RunAction, which may delay or refuse them, and the
 * viewer's own go straight to Perform; timer ticks enter through ChangeTick. The constructor wires
 * everything, but the manager is enabled only by Start. AnnounceShutdown takes the components out
 * under the lock and destroys them outside it, after which the show can still change but its texts
 * are only stored.
 */
#include "SampleViewer.h"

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
#include "SettingsText.h"
#include "ViewerActions.h"
#include "ViewerNames.h"

namespace viewer {

namespace {

bool SameName(std::string_view a, std::string_view b)
{
    // The four-iterator form is false for different lengths, so a mere prefix does not match. The
    // characters are taken as unsigned because tolower is undefined for negative values other than
    // EOF.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// The published name of an action given in any letter case.
std::string ActionNamed(const std::string& name)
{
    for (std::string_view action : kActionNames)
        if (SameName(action, name))
            return std::string(action);
    throw std::invalid_argument("the sample viewer publishes no action named '" + name + "'");
}

// Raised by an action the viewer answers as not run: the framework then
// reports it to the remote as not run.
class ActionNotRun : public std::runtime_error {
public:
    explicit ActionNotRun(const std::string& name) : std::runtime_error("action " + name + " answered as not run") {}
};

std::function<void(const std::string&)> StdoutLog()
{
    return [](const std::string& line) {
        // Static, so every copy of this function, in every viewer of the process, shares one mutex
        // and lines from different threads do not mix.
        static std::mutex outputMutex;
        std::lock_guard lock(outputMutex);
        std::cout << line << std::endl;
    };
}

// Actions after which the change timer waits a whole interval again, as a
// viewer does after the user changed the image or started the show.
bool RestartsTheInterval(const std::string& action)
{
    // The timer keeps ticking while the show is stopped. Without a restart, a StartShow 2900 ms
    // into a 3000 ms interval would be followed by a change of image after only 100 ms.
    return action == "NextImage" || action == "PreviousImage" || action == "StartShow";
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
    return "?";
}

std::vector<std::string> ShowImages(const SampleViewerOptions& options)
{
    // A set Images wins even when its list is empty; the demo list and the folder are considered
    // only when it is not set.
    if (options.Images)
        return *options.Images;
    return options.ImagesFolder.empty() ? DemoImageNames() : LoadImageFolder(options.ImagesFolder);
}

}  // namespace

// The initializers read options_, not the parameter, which has been moved from. This relies on
// options_ being declared before show_ and replyDelay_. A folder that cannot be loaded makes
// construction fail here, before any component exists.
SampleViewer::SampleViewer(SampleViewerOptions options)
    : options_(std::move(options)), show_(ShowImages(options_)), replyDelay_(options_.ReplyDelay)
{
    if (!options_.Log)
        options_.Log = StdoutLog();
    if (options_.Settings.Password.empty())
        throw std::runtime_error("no pairing password: set TETHER_PASSWORD or the password of the config file");
    // With a zero interval the timer would be due again at once and its thread would tick without
    // a pause.
    if (options_.ChangeInterval.count() <= 0)
        throw std::invalid_argument("the change interval must be positive");

    // Both texts are computed before the resources are added, so the first published value is
    // already the show's real state and later changes have a text to be compared with.
    imageList_.Name = std::string(kImageListResource);
    imageList_.Text = WriteColonList(show_.CurrentPrevNextItems());
    settings_.Name = std::string(kSettingsResource);
    settings_.Text = WriteSettingsText(show_.Settings());

    manager_ = std::make_unique<tether::TTetheringManager>(options_.Settings);
    manager_->SetText(options_.ManagerText);
    manager_->SetName(options_.Name);
    // Read back after SetName to hold the name the manager settled on. The copy lets Name() work
    // after shutdown, when the manager is gone.
    name_ = manager_->Name();
    manager_->SetPassword(options_.Settings.Password);
    manager_->SetAllowedAdapters("Network");
    manager_->SetSynchronizeEvents(false);

    profile_ = std::make_unique<tether::TTetheringAppProfile>();
    profile_->SetManager(manager_.get());
    profile_->SetText(options_.ProfileText);
    profile_->SetGroup(std::string(kProfileGroup));
    profile_->SetSynchronizeEvents(false);
    profile_->SetNotifyOnSubscribe(true);  // a new remote shows the viewer's state at once
    // Each closure owns its own copy of the name, in the published spelling that RunAction looks
    // up in notRun_.
    for (std::string_view action : kActionNames)
        profile_->AddAction(std::string(action), [this, name = std::string(action)] { RunAction(name); });
    // Local borrows a resource that belongs to the profile, so it must be cleared before the
    // resource is removed or the profile destroyed.
    for (Resource* resource : {&imageList_, &settings_})
        resource->Local = &profile_->AddResource(resource->Name, tether::TRemoteResourceType::Data,
                                                 tether::TResourceValue::FromString(resource->Text));
    // Handlers are in place before Start can enable the manager, so its first events find them.
    WireEvents();

    // Made last because its thread starts at once, and a tick uses the show and both resources.
    timer_ = std::make_unique<ChangeTimer>(options_.ChangeInterval, [this] { ChangeTick(); });
}

SampleViewer::~SampleViewer()
{
    // The components go first: their delivery thread may still be running an
    // action that restarts the timer.
    AnnounceShutdown();
    // Joins the timer's thread, so a tick still running finishes while the mutex and the show
    // exist. Such a tick finds both Local pointers null and only stores its texts.
    timer_.reset();
}

// The handlers hold the lock just for the bookkeeping and release it before logging or telling the
// owner. A callback may therefore call LinkedRemotes or StatusText, which take the same
// non-recursive mutex.
void SampleViewer::WireEvents()
{
    // One handler serves both directions of pairing. Two events for the same manager add 2 to
    // pairings_, but linked_ is a set and holds the identifier once.
    auto paired = [this](TObject*, const tether::TTetheringManagerInfo& info) {
        {
            std::lock_guard lock(mutex_);
            ++pairings_;
        }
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
    };
    manager_->OnError = [this](TObject*, const std::string& error) {
        {
            std::lock_guard lock(mutex_);
            // Kept for Start, which polls it to explain why listening failed.
            lastError_ = error;
        }
        Log("error " + error);
    };

    profile_->OnRemoteProfileConnected = [this](TObject*, const tether::TTetheringProfileInfo& profile) {
        {
            std::lock_guard lock(mutex_);
            ++connections_;
        }
        Log("connected " + profile.ProfileIdentifier);
    };
    profile_->OnRemoteSubscribed = [this](TObject*, const std::string&, const std::string& resourceName) {
        {
            std::lock_guard lock(mutex_);
            ++subscriptions_;
        }
        Log("subscribed " + resourceName);
    };
}

// Inserting a known identifier or erasing an unknown one leaves the set as it is, so repeated
// events do no harm to the count. A refusal changes nothing in the set, but the owner is told of
// it all the same.
void SampleViewer::RemoteLinkChanged(RemoteLinkChange change, const std::string& managerId)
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

std::size_t SampleViewer::LinkedRemotes() const
{
    std::lock_guard lock(mutex_);
    return linked_.size();
}

void SampleViewer::Start()
{
    // The pointer is fetched under the lock but used without it, so that event handlers can take
    // the lock while the manager is being enabled. Start must therefore not overlap
    // AnnounceShutdown.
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
        // Waits up to 100 times 10 ms, about one second, and stops at the first reason found. The
        // lock is taken after each sleep, never during it, so the delivery thread can store the
        // error. If none arrives, the exception goes out without a reason.
        for (int i = 0; i < 100 && reason.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::lock_guard lock(mutex_);
            reason = lastError_;
        }
        throw std::runtime_error("the sample viewer's manager could not start listening" +
                                 (reason.empty() ? std::string() : ": " + reason));
    }
    Log("listening " + manager->Identifier());
}

void SampleViewer::HoldReplyBack()
{
    std::unique_lock lock(mutex_);
    // The wait releases the mutex, so ticks and other calls go on meanwhile. A manager_ emptied by
    // AnnounceShutdown ends it early, and a zero delay returns at once. The end time is fixed on
    // entry, so a later SetReplyDelay affects only later replies.
    shutdownSignal_.wait_for(lock, replyDelay_, [this] { return !manager_; });
}

void SampleViewer::RunAction(const std::string& name)
{
    // The delay comes before the look at notRun_, so a SetActionAnswer made while the reply is
    // held back still decides this action.
    HoldReplyBack();
    {
        std::unique_lock lock(mutex_);
        if (notRun_.contains(name)) {
            // Released before logging, since the log function belongs to the owner and may call
            // back into the viewer.
            lock.unlock();
            Log("not-run " + name);
            throw ActionNotRun(name);
        }
    }
    Perform(name);
}

void SampleViewer::RunOwnAction(const std::string& name)
{
    // Checked here because Perform takes the name as given; the names reaching it from RunAction
    // come from kActionNames.
    if (!IsActionName(name))
        throw std::invalid_argument("the viewer has no action named '" + name + "'");
    Perform(name);
}

// The change, its record and the publishing are one locked step. Otherwise two threads could
// publish in the opposite order of their changes and leave remotes with the older state.
void SampleViewer::Perform(const std::string& name)
{
    {
        std::lock_guard lock(mutex_);
        RunViewerAction(show_, name);
        actionsRun_.push_back(name);
        PublishStateLocked();
    }
    // Called after the viewer's lock is released, so that this lock and the timer's are never held
    // together; the timer likewise releases its own before a tick takes this one.
    if (timer_ && RestartsTheInterval(name))
        timer_->Restart();
    Log("action " + name);
    ShowChanged(name);
}

// Follows the path of Perform but adds nothing to the log or to actionsRun_, since no action ran.
// The start index goes to the show as given.
void SampleViewer::ReplaceImages(std::vector<std::string> images, std::size_t first)
{
    {
        std::lock_guard lock(mutex_);
        show_.ReplaceImages(std::move(images), first);
        PublishStateLocked();
    }
    if (timer_)
        timer_->Restart();
    ShowChanged("images");
}

void SampleViewer::ChangeTick()
{
    {
        std::lock_guard lock(mutex_);
        // Tested under the same lock as the step, so an action that stops the show cannot slip in
        // between. A tick that changes nothing ends here, without publishing or calling the owner.
        if (!show_.ChangesAutomatically())
            return;
        show_.Next();
        PublishStateLocked();
    }
    ShowChanged("tick");
}

void SampleViewer::ShowChanged(const std::string& cause) const
{
    if (options_.OnShowChanged)
        options_.OnShowChanged(cause);
}

// The caller must hold mutex_. Both texts are rebuilt after every change, whichever part of the
// show it touched, and SetTextLocked drops the one that came out the same.
void SampleViewer::PublishStateLocked()
{
    SetTextLocked(imageList_, WriteColonList(show_.CurrentPrevNextItems()));
    SetTextLocked(settings_, WriteSettingsText(show_.Settings()));
}

void SampleViewer::SetTextLocked(Resource& resource, const std::string& text, bool force)
{
    if (text == resource.Text && !force)
        return;
    // Stored even while the resource is withdrawn, so that SetPublishing brings it back with the
    // newest text instead of the one it was withdrawn with.
    resource.Text = text;
    if (resource.Local)
        resource.Local->SetValue(tether::TResourceValue::FromString(text));
}

SampleViewer::Resource& SampleViewer::ResourceNamed(const std::string& name)
{
    for (Resource* resource : {&imageList_, &settings_}) {
        if (SameName(resource->Name, name))
            return *resource;
    }
    throw std::invalid_argument("the sample viewer publishes no resource named '" + name + "'");
}

void SampleViewer::SetResourceText(const std::string& resourceName, const std::string& rawText)
{
    std::lock_guard lock(mutex_);
    // The raw text also becomes the stored one. The next change compares the viewer's own text
    // with it, finds a difference and publishes its own again.
    SetTextLocked(ResourceNamed(resourceName), rawText, true);
}

void SampleViewer::SetPublishing(const std::string& resourceName, bool published)
{
    std::lock_guard lock(mutex_);
    Resource& resource = ResourceNamed(resourceName);
    if (!profile_)
        throw std::runtime_error("the sample viewer has shut down");
    // Local tells whether the resource is published, so asking twice for the same state does
    // nothing.
    if (published && !resource.Local) {
        resource.Local = &profile_->AddResource(resource.Name, tether::TRemoteResourceType::Data,
                                                tether::TResourceValue::FromString(resource.Text));
    } else if (!published && resource.Local) {
        // Cleared before the removal, so it never points at a resource the profile has dropped.
        resource.Local = nullptr;
        profile_->RemoveResource(resource.Name);
    }
}

void SampleViewer::SetAcceptConnections(bool accept)
{
    std::lock_guard lock(mutex_);
    if (!profile_)
        throw std::runtime_error("the sample viewer has shut down");
    // The lock is held across the call, so AnnounceShutdown cannot take the profile away in the
    // middle of it.
    profile_->SetAcceptConnections(accept);
}

void SampleViewer::SetActionAnswer(const std::string& actionName, bool runs)
{
    // Brings the name to its published spelling: "nextimage" is stored as "NextImage", which
    // RunAction's exact lookup finds.
    const std::string name = ActionNamed(actionName);
    std::lock_guard lock(mutex_);
    if (runs)
        notRun_.erase(name);
    else
        notRun_.insert(name);
}

void SampleViewer::SetActionPublished(const std::string& actionName, bool published)
{
    const std::string name = ActionNamed(actionName);
    std::lock_guard lock(mutex_);
    if (!profile_)
        throw std::runtime_error("the sample viewer has shut down");
    profile_->RemoveAction(name);  // no duplicate when published twice
    // An entry in notRun_ outlives withdrawal, so an action set to be refused is still refused
    // once published again.
    if (published)
        profile_->AddAction(name, [this, name] { RunAction(name); });
}

void SampleViewer::SetReplyDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(mutex_);
    replyDelay_ = delay;
}

void SampleViewer::AnnounceShutdown()
{
    std::unique_ptr<tether::TTetheringManager> manager;
    std::unique_ptr<tether::TTetheringAppProfile> profile;
    {
        std::lock_guard lock(mutex_);
        // An empty manager_ marks the shutdown as done: it makes a second call return here,
        // releases held-back replies and makes Start and the accessors throw.
        if (!manager_)
            return;
        // Cleared in the same locked step that takes the profile, so an action or tick still under
        // way stores its text without touching a destroyed resource.
        imageList_.Local = nullptr;
        settings_.Local = nullptr;
        manager = std::move(manager_);
        profile = std::move(profile_);
    }
    // Must come before the components are destroyed: that waits for the delivery thread, which may
    // be sitting in HoldReplyBack for the whole delay.
    shutdownSignal_.notify_all();
    Log("shutdown");
    // Outside the lock: destroying the components waits for their delivery
    // thread, whose handler may be waiting for the lock.
    profile.reset();
    // The manager goes last because the profile was given a plain pointer to it.
    manager.reset();
}

void SampleViewer::VanishWithoutAnnouncing()
{
    std::lock_guard lock(mutex_);
    // The manager is disabled but kept, so Manager() still works and held-back replies wait out
    // their full delay.
    if (manager_)
        manager_->SetEnabled(false);
}

std::string SampleViewer::StatusText() const
{
    std::lock_guard lock(mutex_);
    std::ostringstream out;
    if (show_.Empty()) {
        out << "no images\n";
    } else {
        // The index counts from 0 and is shown from 1, so the first of seven images reads "image
        // 1/7"; three quarter turns read as 270 degrees.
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

// Everything is copied under one lock, so the fields describe the same moment and stay valid when
// the show changes afterwards.
ShowState SampleViewer::State() const
{
    std::lock_guard lock(mutex_);
    ShowState state;
    state.ImageCount = show_.Images().size();
    state.Running = show_.Running();
    state.FullScreen = show_.FullScreen();
    state.Marked = show_.CustomShowList().size();
    // Without images there is no index to look up, so Current, Previous and Next stay unset.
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

void SampleViewer::Log(const std::string& line) const
{
    // Never empty, as the constructor fills in a default. It is called from several threads
    // without the lock, so a function supplied by the owner must cope with calls at the same time.
    options_.Log(line);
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
    // Returns a copy, which the caller can read while further actions are recorded.
    return actionsRun_;
}

std::string SampleViewer::ImageListText() const
{
    std::lock_guard lock(mutex_);
    return imageList_.Text;
}

std::string SampleViewer::SettingsText() const
{
    std::lock_guard lock(mutex_);
    return settings_.Text;
}

// The lock covers only the check and the fetch. The reference is good until AnnounceShutdown
// destroys the manager, so it must not be kept beyond that.
tether::TTetheringManager& SampleViewer::Manager()
{
    std::lock_guard lock(mutex_);
    if (!manager_)
        throw std::runtime_error("the sample viewer has shut down");
    return *manager_;
}

// As with Manager(), the reference ends with AnnounceShutdown.
tether::TTetheringAppProfile& SampleViewer::Profile()
{
    std::lock_guard lock(mutex_);
    if (!profile_)
        throw std::runtime_error("the sample viewer has shut down");
    return *profile_;
}

}  // namespace viewer
