// A sample viewer and a test remote in one process, on loopback. The remote
// raises its events on the framework's delivery thread, so the test's main
// thread only waits (with a limit) for what they record.

#include "SampleViewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "ColonList.h"
#include "ColonListWriter.h"
#include "ImageList.h"
#include "Network.h"
#include "TetherTestSupport.h"
#include "ViewerContract.h"
#include "tether/TetheringTypes.h"

namespace viewer {
namespace {

using namespace std::chrono_literals;

constexpr auto kLimit = 15s;  // every wait ends after this at the latest
const std::string kImageList(contract::kImageListResource);
const std::string kSettings(contract::kSettingsResource);

// What the test remote has seen, with waits that end at kLimit.
class Record {
public:
    // Runs the change under the lock and wakes the waiters after releasing it, so they do not wake
    // only to block on the mutex. The change must not call Update, WaitFor or anything else that
    // locks this record, because std::mutex is not recursive.
    template <typename Change>
    void Update(Change&& change)
    {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }
    // The predicate runs with the lock held, first before any waiting, so a condition that is
    // already met returns at once. It reads the recorded fields directly; calling a getter that
    // locks, such as UpdateCount, would deadlock. False means that the limit passed and the
    // condition still did not hold.
    template <typename Predicate>
    bool WaitFor(Predicate&& predicate)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kLimit, predicate);
    }
    // For readers that copy something out without waiting for it.
    std::mutex& Mutex() { return mutex_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

// A remote like the real one, reduced to what the tests need: it finds the
// viewer's manager, pairs, connects to its profile and watches a resource.
class TestRemote {
public:
    explicit TestRemote(const tether::TetheringSettings& settings) : manager_(settings)
    {
        manager_.SetText("test-remote");
        manager_.SetPassword(settings.Password);
        manager_.SetAllowedAdapters("Network");
        // The main thread sleeps in WaitFor and cannot run handlers meanwhile, so events must not
        // depend on it. The profile gets the same setting below.
        manager_.SetSynchronizeEvents(false);
        profile_.SetManager(&manager_);
        profile_.SetText("test-remote-profile");
        profile_.SetGroup(contract::kProfileGroup);
        profile_.SetSynchronizeEvents(false);

        // List and flag change under one lock, so a waiter that sees searchEnded_ also sees the
        // finished list.
        manager_.OnEndManagersDiscovery = [this](TObject*, const tether::TTetheringManagerInfoList& found) {
            record_.Update([&] {
                found_ = found.Snapshot();
                searchEnded_ = true;
            });
        };
        manager_.OnEndProfilesDiscovery = [this](TObject*, const tether::TTetheringProfileInfoList&) {
            record_.Update([&] { ++profileDiscoveries_; });
        };
        manager_.OnRemoteManagerShutdown = [this](TObject*, const std::string& id) {
            record_.Update([&] { shutdowns_.push_back(id); });
        };
        profile_.OnResourceUpdated = [this](TObject*, tether::TRemoteResource* resource) {
            const std::string text = resource->Value.Text();
            std::optional<tether::TTetheringProfileInfo> fetchFrom;
            // settingsFrom_ is copied out under the lock and used after it is released. The fetch
            // below asks the viewer and waits for its reply, and the main thread must be able to
            // read the record during that time.
            record_.Update([&] {
                updates_.push_back(resource->Name + "=" + text);
                fetchFrom = settingsFrom_;
            });
            if (fetchFrom && resource->Name == kImageList) {
                auto* settings = profile_.GetRemoteResourceValue(*fetchFrom, kSettings);
                // A null result is recorded as "(none)", so the comparison in the test fails with
                // a readable text.
                const std::string fetched = settings ? settings->Value.Text() : "(none)";
                record_.Update([&] { updates_.push_back("fetched " + kSettings + "=" + fetched); });
            }
        };
        // Comes last: once the manager is enabled, events can arrive on another thread, and the
        // handlers must be in place by then.
        manager_.SetEnabled(true);
    }

    // Searches, pairs with the manager that advertises `managerText`, and
    // returns the profile that advertises `profileText` once profile
    // discovery has ended.
    tether::TTetheringProfileInfo PairAndFindProfile(const std::string& managerText, const std::string& profileText)
    {
        // searchEnded_ and profileDiscoveries_ are not set back, so the waits below are meaningful
        // for the first call on a TestRemote only. A test that needs a second search makes a new
        // remote.
        manager_.DiscoverManagers();
        EXPECT_TRUE(record_.WaitFor([&] { return searchEnded_; })) << "the manager search never ended";
        tether::TTetheringManagerInfo viewer;
        {
            // The entry is copied and the lock released before PairManager is called, because the
            // handlers of the events that follow need the same lock.
            std::lock_guard lock(record_.Mutex());
            auto it = std::find_if(found_.begin(), found_.end(),
                                   [&](const auto& info) { return info.ManagerText == managerText; });
            if (it == found_.end()) {
                ADD_FAILURE() << "the search found no viewer among " << found_.size() << " managers";
                return {};
            }
            viewer = *it;
        }
        manager_.PairManager(viewer);
        EXPECT_TRUE(record_.WaitFor([&] { return profileDiscoveries_ > 0; })) << "no profile discovery ended";
        for (const auto& profile : manager_.RemoteProfiles().Snapshot()) {
            if (profile.ProfileText == profileText)
                return profile;
        }
        ADD_FAILURE() << "profile discovery listed no viewer profile";
        return {};
    }

    // From now on each update of the image list fetches the settings at
    // once, as Tavlore does, and records them as "fetched SendMySettings=<text>".
    void FetchSettingsOnEachUpdate(const tether::TTetheringProfileInfo& viewer)
    {
        record_.Update([&] { settingsFrom_ = viewer; });
    }

    // Waits until an update of the named resource brought `text`.
    bool WaitForUpdate(const std::string& resourceName, const std::string& text)
    {
        // Looks through everything recorded so far, so an update that came before the call counts
        // too. It therefore cannot show that the same text arrived a second time;
        // WaitForUpdateCount is for that.
        const std::string expected = resourceName + "=" + text;
        return record_.WaitFor([&] { return std::count(updates_.begin(), updates_.end(), expected) > 0; });
    }

    bool WaitForUpdateCount(std::size_t count)
    {
        // Counts entries, not notices: with FetchSettingsOnEachUpdate on, one update of the image
        // list adds two, the update and the fetched settings.
        return record_.WaitFor([&] { return updates_.size() >= count; });
    }

    std::size_t UpdateCount()
    {
        std::lock_guard lock(record_.Mutex());
        return updates_.size();
    }

    std::vector<std::string> UpdatesFrom(std::size_t first)
    {
        std::lock_guard lock(record_.Mutex());
        // The start is held within the list: asked for the entries from 5 on when there are 3,
        // this returns an empty list and no iterator passes the end.
        return {updates_.begin() + std::ptrdiff_t(std::min(first, updates_.size())), updates_.end()};
    }

    bool WaitForShutdownOf(const std::string& managerId)
    {
        return record_.WaitFor([&] { return std::count(shutdowns_.begin(), shutdowns_.end(), managerId) > 0; });
    }

    tether::TTetheringManager& Manager() { return manager_; }
    tether::TTetheringAppProfile& Profile() { return profile_; }
    std::vector<tether::TTetheringManagerInfo> Found()
    {
        std::lock_guard lock(record_.Mutex());
        return found_;
    }

private:
    Record record_;
    std::vector<tether::TTetheringManagerInfo> found_;
    bool searchEnded_ = false;
    int profileDiscoveries_ = 0;
    std::vector<std::string> shutdowns_;
    std::vector<std::string> updates_;
    std::optional<tether::TTetheringProfileInfo> settingsFrom_;  // fetch the settings on image-list updates
    tether::TTetheringManager manager_;                          // after the record: its events write there
    // Declared last and so destroyed first, while manager_, whose address it was given, still
    // exists.
    tether::TTetheringAppProfile profile_;
};

std::string HostName()
{
    return tavlore::os::HostName(255);
}

// Collects the viewer's log lines.
class LogLines {
public:
    std::function<void(const std::string&)> Sink()
    {
        // The returned function keeps a pointer to this object, so the LogLines must outlive the
        // viewer that logs through it. Lines may come from any thread, and Update takes the lock
        // for them.
        return [this](const std::string& line) { record_.Update([&] { lines_.push_back(line); }); };
    }
    bool WaitFor(const std::string& line)
    {
        return record_.WaitFor([&] { return std::count(lines_.begin(), lines_.end(), line) > 0; });
    }
    // Does not wait. Use it only for a line that must have been written by now, because an earlier
    // call or wait guarantees it; otherwise use WaitFor.
    bool Has(const std::string& line)
    {
        std::lock_guard lock(record_.Mutex());
        return std::count(lines_.begin(), lines_.end(), line) > 0;
    }

private:
    Record record_;
    std::vector<std::string> lines_;
};

class SampleViewerTest : public ::testing::Test {
protected:
    // Starts a viewer and a test remote on a port block of their own.
    void StartBoth(bool webRemote = false)
    {
        // Viewer and remote get the same settings, which is how they meet on one port block. The
        // base is kept for the test that works out the web remote's port.
        const auto settings = tavlore::test::IsolatedSettings();
        portBase_ = settings.PortBase;
        ViewerOptions options;
        options.Settings = settings;
        options.Log = log_.Sink();
        options.ChangeInterval = 1h;  // no automatic change unless a test asks for it
        options.WebRemote = webRemote;
        viewer_ = std::make_unique<SampleViewer>(options);
        viewer_->Start();
        remote_ = std::make_unique<TestRemote>(settings);
    }

    tether::TTetheringProfileInfo PairAndFindViewerProfile()
    {
        // StartBoth leaves the two identity texts at their defaults, so a fresh ViewerOptions
        // tells what the viewer advertises.
        const ViewerOptions defaults;
        return remote_->PairAndFindProfile(defaults.ManagerText, defaults.ProfileText);
    }

    // Connects to the viewer's profile and subscribes to its image list.
    tether::TTetheringProfileInfo Link()
    {
        const auto profile = PairAndFindViewerProfile();
        EXPECT_TRUE(remote_->Profile().Connect(profile));
        auto* item = remote_->Profile().GetRemoteResourceValue(profile, kImageList);
        EXPECT_NE(item, nullptr);
        // GoogleTest's ASSERT macros need a function that returns void, so this helper notes the
        // failure, guards the pointer by hand and goes on.
        if (item)
            remote_->Profile().SubscribeToRemoteItem(profile, item);
        // The viewer handles the subscription on its own side. Waiting for its log line makes sure
        // that its counters and log are up to date when Link returns.
        EXPECT_TRUE(log_.WaitFor("subscribed " + kImageList));
        // The current value comes with the subscription; a test that counts
        // notices starts once it is in.
        EXPECT_TRUE(remote_->WaitForUpdateCount(1));
        return profile;
    }

    void TearDown() override
    {
        // The remote goes while the viewer is still there to be disconnected from. Both go before
        // log_, which the viewer's sink writes to. A test may have reset them already, and a
        // second reset does nothing.
        remote_.reset();
        viewer_.reset();
    }

    LogLines log_;
    std::uint16_t portBase_ = 0;
    std::unique_ptr<SampleViewer> viewer_;
    std::unique_ptr<TestRemote> remote_;
};

TEST_F(SampleViewerTest, PairsConnectsAndReportsTheNextImageThroughTheSubscription)
{
    StartBoth();
    const auto profile = Link();
    EXPECT_TRUE(log_.Has("paired " + remote_->Manager().Identifier()));
    EXPECT_TRUE(log_.Has("connected " + remote_->Profile().Identifier()));
    EXPECT_EQ(viewer_->Pairings(), 1);
    EXPECT_EQ(viewer_->Connections(), 1);
    EXPECT_EQ(viewer_->Subscriptions(), 1);

    EXPECT_TRUE(remote_->Profile().RunRemoteAction(profile, "NextImage"));
    const auto names = DemoImageNames();
    // The published list holds the current image, the one before it and the one after it. One step
    // on from the first image, that is names 1, 0 and 2.
    const std::vector<std::string> items = {names[1], names[0], names[2]};
    EXPECT_EQ(remote::SplitColonList(viewer_->ImageListText()).ToStrings(), items);
    // The action's reply and the notice about the list are separate messages, so the new list has
    // to be waited for.
    EXPECT_TRUE(remote_->WaitForUpdate(kImageList, viewer_->ImageListText()));
    EXPECT_TRUE(log_.WaitFor("action NextImage"));

    auto* settings = remote_->Profile().GetRemoteResourceValue(profile, kSettings);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->Value.Text(), "True:True:False:False:False:False");
}

TEST_F(SampleViewerTest, PublishesEveryActionAndRepublishesTheSettingsAfterEach)
{
    StartBoth();
    const auto profile = Link();
    std::vector<std::string> sent;
    // Walks the contract's own table, so an action added there is tested without a change here.
    // The viewer must answer it as run and list it in the order of arrival.
    for (const char* action : contract::kActionNames) {
        sent.emplace_back(action);
        EXPECT_TRUE(remote_->Profile().RunRemoteAction(profile, sent.back())) << action;
    }
    EXPECT_EQ(viewer_->ActionsRun(), sent);
    // Auto2 switched automatic change off, ReverseChangeSet2 was the last
    // order, NormalView the last view.
    auto* settings = remote_->Profile().GetRemoteResourceValue(profile, kSettings);
    ASSERT_NE(settings, nullptr);
    // This text is the sum of all the actions in the order of kActionNames. Adding or moving an
    // entry in that table can change it.
    EXPECT_EQ(settings->Value.Text(), "False:False:False:False:True:False");
    EXPECT_EQ(viewer_->SettingsText(), settings->Value.Text());
}

TEST_F(SampleViewerTest, RawTextsAreSentAsGivenAndAWithdrawnResourceIsNotFound)
{
    StartBoth();
    const auto profile = Link();
    // Leading blanks, inner quotes and the colon at the end would not survive splitting and
    // writing the list anew, so equality shows that the text went through untouched.
    const std::string raw = "  not \"quoted\": as typed:";
    viewer_->SetResourceText(kImageList, raw);
    EXPECT_TRUE(remote_->WaitForUpdate(kImageList, raw));

    viewer_->SetPublishing(kSettings, false);
    // A withdrawn resource raises an exception; a null pointer is not the answer here.
    EXPECT_THROW(remote_->Profile().GetRemoteResourceValue(profile, kSettings), tether::ETetheringException);
    // Set while the resource is withdrawn, the text has to be kept and be the one that appears
    // when publishing starts again.
    viewer_->SetResourceText(kSettings, "1:0:0:1:0:1");
    viewer_->SetPublishing(kSettings, true);
    auto* settings = remote_->Profile().GetRemoteResourceValue(profile, kSettings);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->Value.Text(), "1:0:0:1:0:1");
}

TEST_F(SampleViewerTest, ActionsCanBeAnsweredAsNotRunWithdrawnOrHeldBack)
{
    StartBoth();
    const auto profile = Link();
    const std::string before = viewer_->ImageListText();

    // Written in lower case on purpose: the name must match NextImage whatever its letter case.
    viewer_->SetActionAnswer("nextimage", false);
    EXPECT_FALSE(remote_->Profile().RunRemoteAction(profile, "NextImage"));
    EXPECT_TRUE(log_.WaitFor("not-run NextImage"));
    // An action answered as not run must leave no trace: the same image as before, and no entry in
    // ActionsRun.
    EXPECT_EQ(viewer_->ImageListText(), before);
    EXPECT_TRUE(viewer_->ActionsRun().empty());
    viewer_->SetActionAnswer("NextImage", true);
    EXPECT_TRUE(remote_->Profile().RunRemoteAction(profile, "NextImage"));

    viewer_->SetActionPublished("StopShow", false);
    // The remote can tell the two cases apart: an action that was not run returns false, while one
    // that is not published throws.
    EXPECT_THROW(remote_->Profile().RunRemoteAction(profile, "StopShow"), tether::ETetheringException);
    viewer_->SetActionPublished("StopShow", true);
    // The second call is meant to change nothing: publishing what is already published must
    // neither fail nor make the action run twice.
    viewer_->SetActionPublished("StopShow", true);
    EXPECT_TRUE(remote_->Profile().RunRemoteAction(profile, "StopShow"));
    // Four attempts were made and two are listed; the refused NextImage and the withdrawn StopShow
    // are missing.
    EXPECT_EQ(viewer_->ActionsRun(), (std::vector<std::string>{"NextImage", "StopShow"}));

    viewer_->SetReplyDelay(300ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(remote_->Profile().RunRemoteAction(profile, "MarkImage"));
    // RunRemoteAction returns only with the reply, so the delay shows in its duration. Only the
    // lower bound is checked, since a busy machine can add any amount of time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_THROW(viewer_->SetActionAnswer("Jump", false), std::invalid_argument);
}

TEST_F(SampleViewerTest, AResourceIsRepublishedOnlyWhenItsTextChanges)
{
    StartBoth();
    const auto profile = Link();
    EXPECT_TRUE(remote_->Profile().RunRemoteAction(profile, "NextImage"));
    ASSERT_TRUE(remote_->WaitForUpdate(kImageList, viewer_->ImageListText()));
    // Two updates are in by now, one that came with the subscription and one for NextImage. The
    // marker then makes three, and the repeated marker four.
    const std::size_t updates = remote_->UpdateCount();

    // Neither the image list nor the settings change. Notices arrive in
    // order, so once the marker's has arrived any earlier one would have too.
    EXPECT_TRUE(remote_->Profile().RunRemoteAction(profile, "MarkImage"));
    EXPECT_TRUE(remote_->Profile().RunRemoteAction(profile, "StartShow"));
    EXPECT_TRUE(remote_->Profile().RunRemoteAction(profile, "StopShow"));
    viewer_->SetResourceText(kImageList, "marker");
    ASSERT_TRUE(remote_->WaitForUpdate(kImageList, "marker"));
    EXPECT_EQ(remote_->UpdateCount(), updates + 1);

    // A raw text is published even when it equals the current one.
    viewer_->SetResourceText(kImageList, "marker");
    // Waits for a count and not for the text, because "marker" is already in the record and would
    // satisfy WaitForUpdate at once.
    EXPECT_TRUE(remote_->WaitForUpdateCount(updates + 2));
}

TEST_F(SampleViewerTest, ASettingsChangeAloneSendsTheImageListAgainSoARemoteFetchesTheNewSettings)
{
    StartBoth();
    const auto profile = Link();
    remote_->FetchSettingsOnEachUpdate(profile);
    const std::string images = viewer_->ImageListText();
    // Actions that change the settings and not the image list, as the
    // viewer's own keys and window (Esc leaves full screen) run them.
    const struct {
        const char* Action;
        const char* Settings;
    } kCases[] = {
        {"FullScreenView", "True:True:False:False:False:True"},
        {"NormalView", "True:True:False:False:False:False"},
        {"Auto2", "False:True:False:False:False:False"},
        {"Auto2", "True:True:False:False:False:False"},
    };
    // The steps build on one another: Auto2 turns the first flag off and, run again, back on,
    // while the last flag follows the full-screen view. Their order therefore matters to the
    // expected texts.
    for (const auto& step : kCases) {
        const std::size_t before = remote_->UpdateCount();
        viewer_->RunOwnAction(step.Action);
        // Two entries per step, the image list and the settings fetched because of it. The new
        // settings must be in place before the image list goes out, since the remote fetches them
        // right in its handler. Waiting for both also keeps a late entry from being counted in the
        // next step.
        EXPECT_TRUE(remote_->WaitForUpdateCount(before + 2)) << step.Action;
        EXPECT_EQ(remote_->UpdatesFrom(before),
                  (std::vector<std::string>{kImageList + "=" + images, "fetched " + kSettings + "=" + step.Settings}))
            << step.Action;
    }
}

TEST_F(SampleViewerTest, ANewSubscriberGetsTheCurrentValueAtOnce)
{
    StartBoth();
    viewer_->RunOwnAction("NextImage");  // before any remote is there
    viewer_->RunOwnAction("StartShow");
    const auto profile = Link();
    // No change after the subscription: the value comes with it.
    EXPECT_TRUE(remote_->WaitForUpdate(kImageList, viewer_->ImageListText()));
    // Exactly one entry: the two actions before the link reach the new subscriber as one current
    // value, not as a history of changes.
    EXPECT_EQ(remote_->UpdateCount(), 1u);

    auto* settings = remote_->Profile().GetRemoteResourceValue(profile, kSettings);
    ASSERT_NE(settings, nullptr);
    // The same rule for a second resource: subscribing alone, with no change in the viewer, brings
    // the total to 2.
    remote_->Profile().SubscribeToRemoteItem(profile, settings);
    EXPECT_TRUE(remote_->WaitForUpdate(kSettings, "True:True:False:False:False:False"));
    EXPECT_EQ(remote_->UpdateCount(), 2u);
}

TEST_F(SampleViewerTest, RemotesFindTheViewerByItsNameBesideItsIdentity)
{
    const auto settings = tavlore::test::IsolatedSettings();
    const struct {
        std::string Given;
        std::string Advertised;
    } kCases[] = {{"Living room", "Living room"}, {"", HostName()}};
    // An empty name falls back to the host's name, so the second case expects whatever this
    // machine is called.
    for (const auto& [given, advertised] : kCases) {
        ViewerOptions options;
        options.Settings = settings;
        options.Log = [](const std::string&) {};
        options.Name = given;
        viewer_ = std::make_unique<SampleViewer>(options);
        viewer_->Start();
        EXPECT_EQ(viewer_->Name(), advertised);
        remote_ = std::make_unique<TestRemote>(settings);
        const auto profile = PairAndFindViewerProfile();  // found by its identity text
        const auto found = remote_->Found();
        // Exactly one manager may answer. More would mean that another viewer shares the port
        // block, and found[0] could then be the wrong one.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].ManagerName, advertised);
        EXPECT_EQ(found[0].ManagerText, ViewerOptions().ManagerText);
        // Both turns use the same port block, so the first pair must be gone before the second
        // starts. Assigning over viewer_ would not do: the new viewer is built before the old one
        // is destroyed.
        remote_.reset();
        viewer_.reset();
    }
}

TEST_F(SampleViewerTest, RefusedConnectionsMakeConnectFail)
{
    StartBoth();
    viewer_->SetAcceptConnections(false);
    // Link is not used here because it expects Connect to succeed. Refusing connections must leave
    // pairing and profile discovery working.
    const auto profile = PairAndFindViewerProfile();
    EXPECT_FALSE(remote_->Profile().Connect(profile));
    EXPECT_EQ(viewer_->Connections(), 0);

    viewer_->SetAcceptConnections(true);
    // The same profile connects without pairing or searching again, so the refusal leaves nothing
    // behind on either side.
    EXPECT_TRUE(remote_->Profile().Connect(profile));
}

TEST_F(SampleViewerTest, AnnouncedShutdownRemovesTheViewerFromTheRemote)
{
    StartBoth();
    Link();
    const std::string viewerId = viewer_->Manager().Identifier();
    viewer_->AnnounceShutdown();
    // Checked without waiting: the line must be there when AnnounceShutdown returns. What the
    // remote sees comes through an event and is waited for.
    EXPECT_TRUE(log_.Has("shutdown"));
    EXPECT_TRUE(remote_->WaitForShutdownOf(viewerId));
    EXPECT_EQ(remote_->Manager().RemoteProfiles().Count(), 0);
}

TEST_F(SampleViewerTest, VanishingAnnouncesNothingAndLeavesADeadLink)
{
    StartBoth();
    const auto profile = Link();
    viewer_->VanishWithoutAnnouncing();
    // Nothing told the remote, so it still tries the old link and learns of the loss from the
    // failing call.
    EXPECT_THROW(remote_->Profile().RunRemoteAction(profile, "NextImage"), tether::ETetheringException);
    // The remote finds the link dead and counts the viewer as shut down.
    EXPECT_TRUE(tavlore::test::PumpUntil([&] { return remote_->Manager().RemoteProfiles().Count() == 0; }));
}

TEST_F(SampleViewerTest, TheRunningShowChangesImageOnItsOwn)
{
    // Sets up the pair by hand because StartBoth fixes the interval at one hour, and this test
    // needs a quick change.
    const auto settings = tavlore::test::IsolatedSettings();
    ViewerOptions options;
    options.Settings = settings;
    options.Log = log_.Sink();
    options.ChangeInterval = 20ms;
    viewer_ = std::make_unique<SampleViewer>(options);
    viewer_->Start();
    remote_ = std::make_unique<TestRemote>(settings);
    const auto profile = Link();

    const std::string before = viewer_->ImageListText();
    EXPECT_TRUE(remote_->Profile().RunRemoteAction(profile, "StartShow"));
    const auto names = DemoImageNames();
    // Two steps on from the first image, without another action.
    const std::string twoOn = WriteColonList({names[2], names[1], names[3]});
    // The show passes through names 1, 0, 2 first and may run on beyond the expected list. That
    // does no harm, because the wait searches all the recorded updates and not just the latest.
    EXPECT_TRUE(remote_->WaitForUpdate(kImageList, twoOn));
    EXPECT_NE(before, twoOn);
}

}  // namespace
}  // namespace viewer

namespace viewer {
namespace {

TEST_F(SampleViewerTest, TheWebRemoteIsServedAndItsPreviewsCostNothingUntilARemoteFollowsThem)
{
    StartBoth(true);
    ASSERT_TRUE(viewer_->WebRemoteOn());
    const std::string address = viewer_->WebAddress();
    // The port is the block's base plus 40, so the address is known in advance and stays the same
    // when the web remote is switched off and on.
    EXPECT_EQ(address, "http://127.0.0.1:" + std::to_string(portBase_ + 40) + "/");
    EXPECT_TRUE(log_.Has("web-remote " + address));
    const std::string link = viewer_->NewPairingLink(1min);
    EXPECT_EQ(link.substr(0, address.size() + 6), address + "#pair=") << link;
    // The link is 46 characters longer than the address: the 6 of "#pair=" and 40 more.
    EXPECT_EQ(link.size(), address.size() + 6 + 17 + 1 + 22) << link;
    EXPECT_NE(viewer_->NewPairingLink(1min), link) << "every link is a fresh one";

    // The image list and settings stay as they were; a remote that follows
    // the previews makes them wanted, and what the owner publishes reaches it.
    const auto profile = Link();
    EXPECT_FALSE(viewer_->PreviewsWanted());
    // A remote that follows only the image list does not count as a web remote; subscribing to the
    // previews is what raises this number to 1.
    EXPECT_EQ(viewer_->WebRemotes(), 0u);
    auto* previews = remote_->Profile().GetRemoteResourceValue(profile, std::string(contract::kPreviewsResource));
    ASSERT_NE(previews, nullptr);
    ASSERT_TRUE(remote_->Profile().SubscribeToRemoteItem(profile, previews));
    // PreviewsWanted and WebRemotes are read on the viewer's side, so they are checked only after
    // the viewer has logged the subscription.
    ASSERT_TRUE(log_.WaitFor("subscribed " + std::string(contract::kPreviewsResource)));
    EXPECT_TRUE(viewer_->PreviewsWanted());
    EXPECT_EQ(viewer_->WebRemotes(), 1u);
    const std::size_t updates = remote_->UpdateCount();
    viewer_->SetPreviews({0x93, 0xc0, 0xc0, 0xc0});
    EXPECT_TRUE(remote_->WaitForUpdateCount(updates + 1));

    viewer_->SetWebRemote(false);
    EXPECT_FALSE(viewer_->WebRemoteOn());
    // While the web remote is off, the address and a new pairing link are empty texts, and asking
    // for them is no error.
    EXPECT_EQ(viewer_->WebAddress(), "");
    EXPECT_EQ(viewer_->NewPairingLink(1min), "");
    EXPECT_TRUE(log_.Has("web-remote-off"));
    viewer_->SetWebRemote(true);  // its port is free again
    EXPECT_EQ(viewer_->WebAddress(), address);
}

}  // namespace
}  // namespace viewer
