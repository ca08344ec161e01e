// Behaviour between managers in one process: errors with their exact
// messages, searches, pairing, shutdown, resources sent and streams.

#include <thread>

#include "Synchronize.h"
#include "TetherFixture.h"

namespace tethertest {
namespace {

using tavlore::test::PumpFor;

// Gives the text expected when a request needs a connection that isn't there; `what` is the noun
// in mid-sentence, "action" or "resource". The tests compare whole strings, so spaces and full
// stops count.
std::string MustConnect(const std::string& profile, const std::string& what)
{
    return "You must connect (TTetheringAppProfile.Connect) to the specified remote profile (" + profile +
           ") before you can request a remote " + what + " published by that remote profile.";
}

// Turns a thrown ETetheringException into its message so that a test can compare it in one line.
// Exceptions of another type pass through to the caller.
template <typename F>
std::string ErrorOf(F&& call)
{
    try {
        call();
    } catch (const ETetheringException& error) {
        return error.Message();
    }
    // A call that wrongly succeeds gives a text that matches no expected message, so the
    // comparison fails and shows why.
    return "(no error)";
}

TEST_F(TwoManagers, RequestsWithoutConnectionRaiseTheExactMessages)
{
    // Pair makes the profile known without connecting to it; Link, used in other tests, also
    // leaves it connected. These cases need the first state.
    Pair();
    const auto target = *remote->RemoteProfile("viewer-profile");
    const std::string id = target.ProfileIdentifier;
    // Built by hand, because fetching the item first would already fail without a connection.
    TRemoteResource item;
    item.Name = "ImageList";
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    // Two wordings are expected: running an action and fetching a resource use the long sentence,
    // subscribing and sending use the short one.
    const std::vector<Case> cases = {
        {"action", [&] { remote->profile->RunRemoteAction(target, "NextImage"); }, MustConnect(id, "action")},
        {"fetch", [&] { remote->profile->GetRemoteResourceValue(target, "ImageList"); }, MustConnect(id, "resource")},
        {"subscribe", [&] { remote->profile->SubscribeToRemoteItem(target, &item); },
         "Profile " + id + " is not connected"},
        {"send", [&] { remote->profile->SendString(target, "x", "y"); }, "Profile " + id + " is not connected"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.call), c.message) << c.name;
    // A refused request must not have reached the action's handler either.
    EXPECT_EQ(actionsRun, 0);
}

TEST_F(TwoManagers, UnknownActionOrResourceRaisesTheExactMessages)
{
    // Linked first, so that the requests get past the connection check and fail on the name alone.
    const auto target = Link();
    const std::string id = target.ProfileIdentifier;
    EXPECT_EQ(ErrorOf([&] { remote->profile->RunRemoteAction(target, "NoSuchAction"); }),
              "The specified remote action (NoSuchAction) was not found among the actions published by the specified "
              "remote profile (" +
                  id + ").");
    EXPECT_EQ(ErrorOf([&] { remote->profile->GetRemoteResourceValue(target, "NoSuchResource"); }),
              "The specified remote resource (NoSuchResource) was not found among the resources published by the "
              "specified remote profile (" +
                  id + ").");
}

TEST_F(TwoManagers, DisabledManagerRefusesToSearch)
{
    // Has valid settings but is never enabled. The refusal reaches the caller as an exception, not
    // as an event.
    TTetheringManager disabled(settings);
    EXPECT_EQ(ErrorOf([&] { disabled.DiscoverManagers(); }), "Manager " + disabled.Identifier() + " is disabled");
}

TEST(TetheringLists, IndexOutsideTheListRaisesTheListIndexError)
{
    TTetheringProfileInfoList profiles;
    TTetheringManagerInfoList managers;
    // Two default entries make 0 and 1 the valid indexes. Index 2 is then the first one past the
    // end, and -1 checks that a negative index is reported as given and not as a huge unsigned
    // number.
    managers.Modify([](auto& entries) { entries.resize(2); });
    struct Case {
        std::function<void()> read;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[&] { profiles[0]; }, "List index out of bounds (0).  TTetheringProfileInfoList is empty"},
        {[&] { managers[2]; }, "List index out of bounds (2).  TTetheringManagerInfoList range is 0..1"},
        {[&] { managers[-1]; }, "List index out of bounds (-1).  TTetheringManagerInfoList range is 0..1"},
    };
    for (const auto& c : cases) {
        // Caught by its own type, so each case checks the kind of exception as well as its text;
        // ErrorOf handles ETetheringException instead.
        try {
            c.read();
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const EArgumentOutOfRangeException& error) {
            EXPECT_EQ(error.Message(), c.message);
        }
    }
}

TEST_F(TwoManagers, EventsRunOnTheMainThreadWithSynchronizeEvents)
{
    bool onMain = false;
    // The handler adds an entry to the log itself because the wait below watches the log. It notes
    // the thread first, so onMain is set by the time the wait ends.
    remote->manager->OnEndManagersDiscovery = [&](TObject*, const TTetheringManagerInfoList&) {
        onMain = TThread::IsMainThread();
        remote->log.managerSearches.emplace_back();
    };
    remote->manager->DiscoverManagers();
    ASSERT_TRUE(PumpUntil([&] { return !remote->log.managerSearches.empty(); }));
    EXPECT_TRUE(onMain);
}

TEST_F(TwoManagers, TwoViewersAnswerOneSearchAndASecondSearchDropsTheFirst)
{
    // Shares the text "viewer-manager" with the fixture's viewer, so the two can be told apart
    // only by identifier, which is what the check below compares.
    Side second(settings, "viewer-manager", "viewer-profile-2", false);
    second.Enable();
    remote->manager->DiscoverManagers();
    remote->manager->DiscoverManagers();  // drops the first search without an end event
    ASSERT_TRUE(PumpUntil([&] { return !remote->log.managerSearches.empty(); }));
    PumpFor(400ms);  // longer than a search: a second end event would have come
    ASSERT_EQ(remote->log.managerSearches.size(), 1u);
    const auto& answers = remote->log.managerSearches[0];
    ASSERT_EQ(answers.size(), 2u);
    // A set, because the answers may come in either order. It also catches one manager answering
    // twice: two answers with the same identifier would leave one element, not two.
    std::set<std::string> ids{answers[0].ManagerIdentifier, answers[1].ManagerIdentifier};
    EXPECT_EQ(ids, (std::set<std::string>{viewer->manager->Identifier(), second.manager->Identifier()}));
    EXPECT_EQ(remote->manager->RemoteManagers().Count(), 2);
}

TEST_F(TwoManagers, PasswordMismatchPairsNothingAndRaisesAuthErrorsOnBothSides)
{
    TetheringSettings other = settings;
    other.Password = tether::GeneratePairingCode();  // not the test code
    Side stranger(other, "stranger-manager", "stranger-profile", false);
    stranger.Enable();
    auto found = remote->Find("stranger-manager");
    ASSERT_TRUE(found);
    remote->manager->PairManager(*found);
    // Both ends report the mismatch, each from its own point of view: the caller counts an error
    // from the remote side, the stranger one from its local side.
    ASSERT_TRUE(
        PumpUntil([&] { return remote->log.authErrorFromRemote == 1 && stranger.log.authErrorFromLocal == 1; }));
    // The checks below are about things that must not happen, so a late pairing or profile
    // discovery gets time to show itself first.
    PumpFor(200ms);
    EXPECT_EQ(remote->manager->PairedManagers().Count(), 0);
    EXPECT_EQ(stranger.manager->PairedManagers().Count(), 0);
    EXPECT_EQ(remote->log.pairedToRemote, 0);
    EXPECT_TRUE(remote->log.profileDiscoveries.empty());
    EXPECT_TRUE(stranger.log.profileDiscoveries.empty());
}

TEST_F(TwoManagers, AfterFiveWrongCodesAManagerSaysThatItTakesNoneFromThisAddressForAMinute)
{
    TetheringSettings other = settings;
    other.Password = tether::GeneratePairingCode();  // not the test code
    Side stranger(other, "stranger-manager", "stranger-profile", false);
    stranger.Enable();
    auto found = remote->Find("stranger-manager");
    ASSERT_TRUE(found);
    // Each round waits for its own error before the next begins, so the wrong codes are counted
    // one by one: round 3 goes on when the counter reaches 3.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        remote->manager->PairManager(*found);
        ASSERT_TRUE(PumpUntil([&] { return remote->log.authErrorFromRemote == attempt; })) << attempt;
    }
    // The first five tries are reported as authentication errors and not as pairing failures. The
    // sixth is the reverse: a failure is logged and the error counter stays at 5.
    EXPECT_TRUE(remote->log.pairingFailures.empty());
    remote->manager->PairManager(*found);
    ASSERT_TRUE(PumpUntil([&] { return !remote->log.pairingFailures.empty(); }));
    EXPECT_EQ(remote->log.authErrorFromRemote, 5);
    EXPECT_EQ(stranger.log.authErrorFromLocal, 5);  // the sixth proof was never checked
    const TPairingFailure& failure = remote->log.pairingFailures[0];
    EXPECT_EQ(failure.Reason, TPairingFailure::TReason::WrongCodesFromHere);
    // RetryAfter is the time still left, so it can't exceed the minute. The lower bound allows for
    // ten seconds having already passed on a slow machine.
    EXPECT_GE(failure.RetryAfter, 50s);
    EXPECT_LE(failure.RetryAfter, 60s);
}

TEST_F(TwoManagers, PairingWithAManagerThatIsGoneFailsAsUnreachable)
{
    // An unchanged copy of the settings, so the code matches and the failure can't come from a
    // wrong one.
    TetheringSettings other = settings;
    auto gone = std::make_unique<Side>(other, "gone-manager", "gone-profile", false);
    gone->Enable();
    auto found = remote->Find("gone-manager");
    ASSERT_TRUE(found);
    // Destroyed after the search, so `found` still describes a manager that no longer answers.
    gone.reset();
    remote->manager->PairManager(*found);
    ASSERT_TRUE(PumpUntil([&] { return !remote->log.pairingFailures.empty(); }));
    EXPECT_EQ(remote->log.pairingFailures[0].Reason, TPairingFailure::TReason::Unreachable);
    EXPECT_EQ(remote->log.authErrorFromRemote, 0);
}

TEST_F(TwoManagers, PairingTwiceDoesNothingTheSecondTime)
{
    Pair();
    remote->manager->PairManager(remote->manager->PairedManagers()[0]);
    // Nothing is expected to happen, so there is no condition to wait for; the fixed time lets a
    // wrong second pairing reach the counters, which Pair left at 1.
    PumpFor(300ms);
    EXPECT_EQ(remote->log.pairedToRemote, 1);
    EXPECT_EQ(viewer->log.pairedFromLocal, 1);
}

TEST_F(TwoManagers, UnPairKeepsRemoteProfilesThenShutdownOfAnUnpairedManagerKeepsThemToo)
{
    const auto target = Link();
    remote->manager->UnPairManager(remote->manager->PairedManagers()[0]);
    EXPECT_EQ(remote->manager->PairedManagers().Count(), 0);
    // The local list is empty as soon as UnPairManager returns, but the viewer learns of it over
    // the link, so its side has to be waited for.
    ASSERT_TRUE(PumpUntil([&] { return viewer->manager->PairedManagers().Count() == 0; }));
    EXPECT_EQ(remote->manager->RemoteProfiles().Count(), 1);
    // Un-pairing disconnected the profiles.
    EXPECT_EQ(ErrorOf([&] { remote->profile->RunRemoteAction(target, "NextImage"); }),
              MustConnect(target.ProfileIdentifier, "action"));

    // Copied now, because the viewer is gone when the shutdown event is compared with it.
    const std::string viewerId = viewer->manager->Identifier();
    viewer.reset();  // announces its shutdown on the link that is still open
    ASSERT_TRUE(PumpUntil([&] { return !remote->log.shutdowns.empty(); }));
    EXPECT_EQ(remote->log.shutdowns[0], viewerId);
    EXPECT_EQ(remote->manager->RemoteProfiles().Count(), 1);  // it was no longer paired
    // The shutdown still removes the manager from the list of managers found, although its profile
    // stays.
    EXPECT_EQ(remote->manager->RemoteManagers().Count(), 0);
}

TEST_F(TwoManagers, UnPairLeavesAnEntryWithoutAdapterAlone)
{
    Pair();
    // A copy, so clearing its adapter leaves the entry in the manager's own list as it was. The
    // call must then do nothing, and the count stays at 1.
    TTetheringManagerInfo entry = remote->manager->PairedManagers()[0];
    entry.Adapter = nullptr;
    remote->manager->UnPairManager(entry);
    EXPECT_EQ(remote->manager->PairedManagers().Count(), 1);
}

TEST_F(TwoManagers, ShutdownOfAPairedManagerRemovesItsProfiles)
{
    Pair();
    // A second paired manager shows that a shutdown removes only what belongs to the manager that
    // left, rather than emptying both lists.
    Side other(settings, "other-manager", "other-profile", false);
    other.Enable();
    auto found = remote->Find("other-manager");
    ASSERT_TRUE(found);
    remote->manager->PairManager(*found);
    // Waits for the profiles and not just for the pairing, since the viewer's removal is checked
    // by the count falling from 2 to 1.
    ASSERT_TRUE(PumpUntil([&] { return remote->manager->RemoteProfiles().Count() == 2; }));

    viewer.reset();
    ASSERT_TRUE(PumpUntil([&] { return !remote->log.shutdowns.empty(); }));
    ASSERT_EQ(remote->manager->RemoteProfiles().Count(), 1);
    EXPECT_EQ(remote->manager->RemoteProfiles()[0].ProfileText, "other-profile");
    ASSERT_EQ(remote->manager->PairedManagers().Count(), 1);
    EXPECT_EQ(remote->manager->PairedManagers()[0].ManagerText, "other-manager");
}

TEST_F(TwoManagers, ConnectIsRefusedByAProfileThatDoesNotAcceptOrDoesNotKnowTheCaller)
{
    Pair();
    const auto target = *remote->RemoteProfile("viewer-profile");
    // A refusal is an ordinary false from Connect, not an exception. The switch is turned back on
    // below so that the last refusal can come only from the caller being unknown.
    viewer->profile->SetAcceptConnections(false);
    EXPECT_FALSE(remote->profile->Connect(target));
    viewer->profile->SetAcceptConnections(true);
    EXPECT_TRUE(remote->profile->Connect(target));
    EXPECT_TRUE(remote->profile->Connect(target));  // made anew

    // A profile added after pairing is unknown to the viewer's manager.
    TTetheringAppProfile late;
    late.SetManager(remote->manager.get());
    EXPECT_FALSE(late.Connect(target));
}

TEST_F(TwoManagers, ActionHandlerErrorGivesFalseAndLaterRequestsStillWork)
{
    // The exception stays on the viewer's side: the caller gets false, without an
    // ETetheringException. The second request shows that the connection outlives the failed
    // handler.
    viewer->profile->AddAction("Broken", [] { throw std::runtime_error("handler failed"); });
    const auto target = Link();
    EXPECT_FALSE(remote->profile->RunRemoteAction(target, "Broken"));
    EXPECT_TRUE(remote->profile->RunRemoteAction(target, "NextImage"));
}

TEST_F(TwoManagers, ARequestFailsAtOnceWhenItsLinkDrops)
{
    // Shared with the handler, which may look at it after this test returns.
    struct Gate {
        std::atomic<bool> entered{false};
        std::atomic<bool> release{false};
    };
    auto gate = std::make_shared<Gate>();
    viewer->profile->AddAction("Slow", [gate] {
        gate->entered = true;
        // Ends by itself after 5000 sleeps of 1 ms, at least five seconds, so the handler can't
        // hang for good if release is never set.
        for (int i = 0; i < 5000 && !gate->release; ++i)
            std::this_thread::sleep_for(1ms);
    });
    const auto target = Link();
    std::string error;
    // RunRemoteAction blocks until it has an outcome, so it gets a thread of its own and this one
    // stays free to pump and to drop the link. `error` is read only after the join.
    std::thread caller([&] { error = ErrorOf([&] { remote->profile->RunRemoteAction(target, "Slow"); }); });
    // Kept in a variable and asserted after the join: an ASSERT that returned here would destroy a
    // thread that is still joinable, which ends the process.
    const bool entered = PumpUntil([&] { return gate->entered.load(); });
    const auto start = std::chrono::steady_clock::now();
    // Disabling the caller's own manager drops the link while the handler is still inside its
    // loop.
    remote->manager->SetEnabled(false);
    caller.join();
    // Released only after the join, so the request can't have ended through an answer from the
    // handler.
    gate->release = true;
    ASSERT_TRUE(entered);
    EXPECT_EQ(error, "Connection to profile " + target.ProfileIdentifier + " was lost");
    // Less than the handler's own limit, so merely waiting for it to run out would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(TwoManagers, StreamNoticesRaiseTheEventAndKeepTheFetchedValue)
{
    auto& stream = viewer->profile->AddResource("Picture", TRemoteResourceType::Stream,
                                                TResourceValue::FromStream({'o', 'l', 'd'}));
    const auto target = Link();
    TRemoteResource* item = remote->profile->GetRemoteResourceValue(target, "Picture");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->ResType, TRemoteResourceType::Stream);
    EXPECT_EQ(item->Value.Text(), "old");
    int updates = 0;
    // The event hands over the same object that was fetched, still holding "old": for a stream,
    // the notice says that something changed but doesn't replace the value.
    remote->profile->OnResourceUpdated = [&](TObject*, TRemoteResource* resource) {
        EXPECT_EQ(resource, item);
        EXPECT_EQ(resource->Value.Text(), "old");
        ++updates;
    };
    ASSERT_TRUE(remote->profile->SubscribeToRemoteItem(target, item));
    stream.SetValue(TResourceValue::FromStream({'n', 'e', 'w'}));
    ASSERT_TRUE(PumpUntil([&] { return updates == 1; }));
    // Fetching again is what brings the new content.
    EXPECT_EQ(remote->profile->GetRemoteResourceValue(target, "Picture")->Value.Text(), "new");
}

TEST_F(TwoManagers, SentResourceIsReceivedWhenAcceptedAndDroppedWhenRefused)
{
    const auto target = Link();
    // Guards `received`, which the viewer's handler fills while the test thread may be running.
    std::mutex mutex;
    std::vector<std::string> received;
    std::atomic<int> offered{0};
    bool accept = true;
    viewer->profile->OnAcceptResource = [&](TObject*, const std::string& from, TCustomRemoteItem*, bool& accepted) {
        EXPECT_TRUE(accepted);  // true on entry
        EXPECT_EQ(from, remote->profile->Identifier());
        accepted = accept;
        // Comes after `accept` has been read. The test changes `accept` only once it has seen the
        // count rise, so the atomic counter keeps the two accesses in order.
        ++offered;
    };
    viewer->profile->OnResourceReceived = [&](TObject*, TRemoteResource* resource) {
        std::lock_guard lock(mutex);
        received.push_back(resource->Name + "=" + resource->Value.Text());
    };
    EXPECT_TRUE(remote->profile->SendString(target, "greeting", "hello"));
    ASSERT_TRUE(PumpUntil([&] { return offered == 1; }));
    accept = false;
    // Still true although the viewer refuses the item: the result doesn't tell the sender whether
    // it was accepted.
    EXPECT_TRUE(remote->profile->SendStream(target, "blob", {'x'}));
    ASSERT_TRUE(PumpUntil([&] { return offered == 2; }));
    // Gives a refused item time to turn up wrongly in `received`.
    PumpFor(50ms);
    std::lock_guard lock(mutex);
    EXPECT_EQ(received, (std::vector<std::string>{"greeting=hello"}));
}

TEST_F(TwoManagers, OfferedResourceIsRaisedOnTheMainThreadWhenSynchronized)
{
    const auto target = Link();
    viewer->profile->SetSynchronizeEvents(true);
    // -1 means that the handler hasn't run yet, 0 that it ran on another thread and 1 that it ran
    // on the main thread. The wait can thus end on a wrong thread too, and the check then reports
    // it.
    std::atomic<int> onMainThread{-1};
    viewer->profile->OnAcceptResource = [&](TObject*, const std::string&, TCustomRemoteItem*, bool&) {
        onMainThread = TThread::IsMainThread() ? 1 : 0;
    };
    EXPECT_TRUE(remote->profile->SendString(target, "greeting", "hello"));
    ASSERT_TRUE(PumpUntil([&] { return onMainThread != -1; }));
    EXPECT_EQ(onMainThread, 1);
}

TEST_F(TwoManagers, ConnectRightAfterTheViewersDiscoveryDoesNotRace)
{
    // The viewer connects back to the remote's profile from its own end of
    // profile discovery, on its delivery thread.
    std::atomic<int> result{-1};
    // Keeps the handler off the main thread, so its blocking Connect runs while the test thread
    // goes on pumping.
    viewer->manager->SetSynchronizeEvents(false);
    viewer->manager->OnEndProfilesDiscovery = [&](TObject*, const TTetheringProfileInfoList& list) {
        for (const auto& info : list.Snapshot())
            if (info.ProfileText == "remote-profile")
                result = viewer->profile->Connect(info) ? 1 : 0;
    };
    auto found = remote->Find("viewer-manager");
    ASSERT_TRUE(found);
    remote->manager->PairManager(*found);
    ASSERT_TRUE(PumpUntil([&] { return result != -1; }));
    EXPECT_EQ(result, 1);
}

TEST_F(TwoManagers, ProfileDiscoveryWithoutAnswerEndsEmptyAndKeepsTheList)
{
    Pair();
    // Copied before un-pairing takes the entry out of the list; DiscoverProfiles needs it
    // afterwards.
    TTetheringManagerInfo gone = remote->manager->PairedManagers()[0];
    // Un-paired first: the dead link of a paired manager would count as its
    // shutdown and take its profiles from the list.
    remote->manager->UnPairManager(gone);
    const int before = remote->manager->RemoteProfiles().Count();
    viewer->manager->SetEnabled(false);
    // Pairing has already logged discoveries, so the wait looks for one more than there were, not
    // for a log that isn't empty.
    const std::size_t events = remote->log.profileDiscoveries.size();
    remote->manager->DiscoverProfiles(gone);
    ASSERT_TRUE(PumpUntil([&] { return remote->log.profileDiscoveries.size() > events; }));
    EXPECT_TRUE(remote->log.profileDiscoveries.back().empty());
    EXPECT_EQ(remote->manager->RemoteProfiles().Count(), before);
}

}  // namespace
}  // namespace tethertest

namespace tethertest {
namespace {

TEST_F(TwoManagers, InvisibleProfilesAreNotDiscovered)
{
    TTetheringAppProfile hidden;
    hidden.SetManager(viewer->manager.get());
    hidden.SetText("hidden-profile");
    // Set before Pair, because the viewer's profiles are discovered as part of pairing.
    hidden.SetVisible(false);
    Pair();
    // Shows that the discovery did deliver profiles; without this, an empty list would satisfy the
    // next check as well.
    EXPECT_TRUE(remote->RemoteProfile("viewer-profile"));
    EXPECT_FALSE(remote->RemoteProfile("hidden-profile"));
}

TEST_F(TwoManagers, ManagerCanBeEnabledAgainAfterDisabling)
{
    viewer->manager->SetEnabled(false);
    EXPECT_FALSE(viewer->manager->Enabled());
    EXPECT_FALSE(remote->Find("viewer-manager"));
    viewer->Enable();
    EXPECT_TRUE(remote->Find("viewer-manager"));
}

TEST_F(TwoManagers, ManagerDestroyedInsideItsOwnHandlerDoesNotStall)
{
    // A manager of its own, held by a pointer that the handler can reset, so the fixture's two
    // managers aren't touched.
    auto doomed = std::make_unique<TTetheringManager>(settings);
    doomed->SetEnabled(true);
    bool destroyed = false;
    doomed->OnEndManagersDiscovery = [&](TObject*, const TTetheringManagerInfoList&) {
        // Must come before the reset: the captures live in the handler, which is destroyed along
        // with the manager.
        destroyed = true;
        doomed.reset();  // last: this handler belongs to the manager it destroys
    };
    doomed->DiscoverManagers();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([&] { return destroyed; }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(TwoManagers, EnablingWithoutPasswordOrWithAnUnknownAdapterFails)
{
    struct Case {
        const char* name;
        std::string password;
        std::string adapters;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no password", "", "Network",
         "Adapter Network: no pairing code is set (TETHER_PASSWORD or the Tavlore settings file)"},
        {"unknown adapter", tavlore::test::kTestPassword, "Bluetooth", "Adapter Bluetooth is not supported"},
    };
    for (const auto& c : cases) {
        TetheringSettings s = settings;
        s.Password = c.password;
        Side side(s, "x", "y", false);
        side.manager->SetAllowedAdapters(c.adapters);
        // Failure doesn't throw here. It shows in Enabled() staying false and in an error event,
        // which may come later and is therefore waited for.
        side.manager->SetEnabled(true);
        EXPECT_FALSE(side.manager->Enabled()) << c.name;
        ASSERT_TRUE(PumpUntil([&] { return !side.log.errors.empty(); })) << c.name;
        EXPECT_EQ(side.log.errors[0], c.error);
    }
}

}  // namespace
}  // namespace tethertest

namespace tethertest {
namespace {

TEST_F(TwoManagers, ATargetLimitsTheSearchToThatAddress)
{
    struct Case {
        std::string target;
        std::size_t answers;
    };
    // The managers listen on 127.0.0.1 only, so 127.0.0.2 reaches nobody.
    for (const auto& c : std::vector<Case>{{"127.0.0.1", 1}, {"127.0.0.2", 0}}) {
        // The log grows across the cases. On the second pass it already holds the first search, so
        // a wait for a log that isn't empty would end at once and check the old answers.
        const std::size_t before = remote->log.managerSearches.size();
        remote->manager->DiscoverManagers(c.target);
        ASSERT_TRUE(PumpUntil([&] { return remote->log.managerSearches.size() > before; })) << c.target;
        EXPECT_EQ(remote->log.managerSearches.back().size(), c.answers) << c.target;
    }
}

}  // namespace
}  // namespace tethertest
