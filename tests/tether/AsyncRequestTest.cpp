// The asynchronous forms of the profile requests: the same results and the
// same errors as the waiting forms, each delivered once, later, on the main
// thread; nothing is delivered for a profile that is gone.

#include <algorithm>
#include <optional>
#include <thread>
#include <type_traits>

#include "Synchronize.h"
#include "TetherFixture.h"

namespace tethertest {
namespace {

using tavlore::test::PumpFor;

// What a request gave: its value as text, or its error's message.
struct Delivery {
    // All fields start in the failing state, so a request that never ends cannot pass for a good
    // one.
    bool Delivered = false;
    bool OnMainThread = false;
    // Shows a second delivery, which the Delivered flag alone would hide.
    int Count = 0;
    std::string What;
};

template <typename T>
std::string Describe(const T& value)
{
    // The branch has to be chosen at compile time, because a bool has no Name or Value and the
    // other return would not compile for it. There the value is a pointer, and null gives "no
    // item".
    if constexpr (std::is_same_v<T, bool>)
        return value ? "true" : "false";
    else
        return value ? "item " + value->Name + " = " + value->Value.Text() : "no item";
}

template <typename T>
TRequestCompletion<T> Into(Delivery& delivery)
{
    // The completion keeps a reference, so the Delivery must stay in place and outlive the
    // request.
    return [&delivery](const TRequestOutcome<T>& outcome) {
        ++delivery.Count;
        delivery.Delivered = true;
        delivery.OnMainThread = TThread::IsMainThread();
        // Get returns the value or throws the request's error. Either way the result ends up in
        // What, so a test compares one string for success and failure alike.
        try {
            delivery.What = Describe(outcome.Get());
        } catch (const ETetheringException& error) {
            delivery.What = error.Message();
        }
    };
}

// The waiting counterpart of Into: it turns a value or an ETetheringException into the same texts,
// which makes the two forms comparable.
template <typename F>
std::string Blocking(F&& call)
{
    try {
        return Describe(call());
    } catch (const ETetheringException& error) {
        return error.Message();
    }
}

TEST_F(TwoManagers, AsyncFormsGiveWhatTheWaitingFormsGiveOnTheMainThread)
{
    // Throws on the viewer's side, so the "action that fails" case can compare how both forms
    // report a handler's error. It leaves actionsRun alone.
    viewer->profile->AddAction("Broken", [] { throw std::runtime_error("handler failed"); });
    Pair();
    const auto target = *remote->RemoteProfile("viewer-profile");
    TTetheringAppProfile& profile = *remote->profile;
    TRemoteResource listItem;
    listItem.Name = "ImageList";

    // Each case runs its waiting form, then its asynchronous form, in this
    // order, so both meet the same state (connected from the third case on).
    struct Case {
        const char* Name;
        std::function<std::string()> Wait;
        std::function<void(Delivery&)> Start;
    };
    // The order matters: the first two cases need a target that is not connected, and those after
    // "connect" use the connection it made. The lambdas capture target, profile and listItem by
    // reference, all of which live as long as this list.
    const std::vector<Case> cases = {
        {"action before connecting",
         [&] { return Blocking([&] { return profile.RunRemoteAction(target, "NextImage"); }); },
         [&](Delivery& d) { profile.RunRemoteActionAsync(target, "NextImage", Into<bool>(d)); }},
        {"subscribe before connecting",
         [&] { return Blocking([&] { return profile.SubscribeToRemoteItem(target, &listItem); }); },
         [&](Delivery& d) { profile.SubscribeToRemoteItemAsync(target, &listItem, Into<bool>(d)); }},
        {"connect", [&] { return Blocking([&] { return profile.Connect(target); }); },
         [&](Delivery& d) { profile.ConnectAsync(target, Into<bool>(d)); }},
        {"action", [&] { return Blocking([&] { return profile.RunRemoteAction(target, "NextImage"); }); },
         [&](Delivery& d) { profile.RunRemoteActionAsync(target, "NextImage", Into<bool>(d)); }},
        {"action that fails", [&] { return Blocking([&] { return profile.RunRemoteAction(target, "Broken"); }); },
         [&](Delivery& d) { profile.RunRemoteActionAsync(target, "Broken", Into<bool>(d)); }},
        {"unknown action", [&] { return Blocking([&] { return profile.RunRemoteAction(target, "NoSuchAction"); }); },
         [&](Delivery& d) { profile.RunRemoteActionAsync(target, "NoSuchAction", Into<bool>(d)); }},
        {"fetch", [&] { return Blocking([&] { return profile.GetRemoteResourceValue(target, "imagelist"); }); },
         [&](Delivery& d) { profile.GetRemoteResourceValueAsync(target, "imagelist", Into<TRemoteResource*>(d)); }},
        {"unknown resource",
         [&] { return Blocking([&] { return profile.GetRemoteResourceValue(target, "NoSuchResource"); }); },
         [&](Delivery& d) {
             profile.GetRemoteResourceValueAsync(target, "NoSuchResource", Into<TRemoteResource*>(d));
         }},
        {"subscribe", [&] { return Blocking([&] { return profile.SubscribeToRemoteItem(target, &listItem); }); },
         [&](Delivery& d) { profile.SubscribeToRemoteItemAsync(target, &listItem, Into<bool>(d)); }},
        {"subscribe to nothing",
         [&] { return Blocking([&] { return profile.SubscribeToRemoteItem(target, nullptr); }); },
         [&](Delivery& d) { profile.SubscribeToRemoteItemAsync(target, nullptr, Into<bool>(d)); }},
    };
    for (const Case& c : cases) {
        const std::string waited = c.Wait();
        Delivery delivery;
        c.Start(delivery);
        // Checked before anything is pumped, so a completion run inside the call itself is caught
        // here.
        EXPECT_FALSE(delivery.Delivered) << c.Name << ": delivered inside the call";
        ASSERT_TRUE(PumpUntil([&] { return delivery.Delivered; })) << c.Name;
        EXPECT_EQ(delivery.What, waited) << c.Name;
        EXPECT_TRUE(delivery.OnMainThread) << c.Name;
        // Keeps pumping after the first delivery, to give a wrongly repeated one time to arrive
        // before Count is checked.
        PumpFor(50ms);
        EXPECT_EQ(delivery.Count, 1) << c.Name;
    }
    // Only the "action" case after connecting may reach the NextImage handler, once for each form.
    // The attempt before connecting, "Broken" and "NoSuchAction" must add nothing.
    EXPECT_EQ(actionsRun, 2);
}

TEST_F(TwoManagers, AsyncRequestsInFlightTogetherEachEndOnce)
{
    const auto target = Link();
    // Sized once and never grown, because each completion holds a reference to its element and a
    // reallocation would leave it dangling.
    std::vector<Delivery> deliveries(20);
    for (auto& delivery : deliveries)
        remote->profile->RunRemoteActionAsync(target, "NextImage", Into<bool>(delivery));
    // The requests are all started before the first pump, so they are pending together; the wait
    // ends only when the last one has been delivered.
    ASSERT_TRUE(PumpUntil([&] {
        return std::all_of(deliveries.begin(), deliveries.end(), [](const Delivery& d) { return d.Delivered; });
    }));
    for (const auto& delivery : deliveries)
        EXPECT_EQ(delivery.What, "true");
    // One run for each of the 20 requests: none was lost on the way and none ran twice.
    EXPECT_EQ(actionsRun, 20);
}

// A slow action on the viewer side, released by the test.
struct Gate {
    // Atomic, since the action waits in its loop while the test pumps and sets the flags from its
    // own thread.
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
};

std::shared_ptr<Gate> AddSlowAction(TTetheringAppProfile& profile)
{
    // Shared between the action and the test, so the flags stay valid whichever of the two lets go
    // first.
    auto gate = std::make_shared<Gate>();
    profile.AddAction("Slow", [gate] {
        gate->entered = true;
        // Bounded at 5000 sleeps of 1 ms, at least 5 seconds in all, so the action ends even when
        // a failed test never releases it.
        for (int i = 0; i < 5000 && !gate->release; ++i)
            std::this_thread::sleep_for(1ms);
    });
    return gate;
}

TEST_F(TwoManagers, AnAsyncRequestEndsAtOnceWhenItsLinkDrops)
{
    auto gate = AddSlowAction(*viewer->profile);
    const auto target = Link();
    Delivery delivery;
    remote->profile->RunRemoteActionAsync(target, "Slow", Into<bool>(delivery));
    // Waits until the action is running, so the link is sure to drop under a request in progress
    // and not before it arrived.
    ASSERT_TRUE(PumpUntil([&] { return gate->entered.load(); }));
    remote->manager->SetEnabled(false);
    // The 3 s limit is shorter than the 5 s or more that the unreleased action holds on. A
    // delivery in time therefore comes from the lost link, not from the action's end.
    EXPECT_TRUE(PumpUntil([&] { return delivery.Delivered; }, 3s));
    // Lets the action leave its loop now instead of running to its bound.
    gate->release = true;
    EXPECT_EQ(delivery.What, "Connection to profile " + target.ProfileIdentifier + " was lost");
}

TEST_F(TwoManagers, ARequestWaitsTheScaledTimeLimitAndItsErrorSaysWhichProfileAndHowLong)
{
    // The fixture's time scale, 0.1, makes the ten seconds one.
    EXPECT_EQ(remote->manager->RequestTimeLimit(), 1000ms);
    auto gate = AddSlowAction(*viewer->profile);
    const auto target = Link();
    std::optional<ETetheringNoReply> error;
    const auto start = std::chrono::steady_clock::now();
    remote->profile->RunRemoteActionAsync(target, "Slow", [&](const TRequestOutcome<bool>& outcome) {
        try {
            outcome.Get();
        } catch (const ETetheringNoReply& noReply) {
            error = noReply;
        }
    });
    ASSERT_TRUE(PumpUntil([&] { return error.has_value(); }, 4s));
    const auto waited = std::chrono::steady_clock::now() - start;
    gate->release = true;
    EXPECT_GE(waited, 900ms);
    EXPECT_EQ(error->Cause(), ETetheringNoReply::TCause::TimeLimit);
    EXPECT_EQ(error->ProfileIdentifier(), target.ProfileIdentifier);
    EXPECT_EQ(error->ManagerIdentifier(), target.ManagerIdentifier);
    EXPECT_EQ(error->Limit(), 1000ms);
    EXPECT_EQ(error->Message(), "Profile " + target.ProfileIdentifier + " did not answer within 1 second");
}

TEST(SecondsText, WholeSecondsAndTenths)
{
    const std::pair<std::chrono::milliseconds, const char*> cases[] = {
        {10000ms, "10 seconds"}, {1000ms, "1 second"}, {500ms, "0.5 seconds"},
        {2900ms, "2.9 seconds"}, {1049ms, "1 second"}, {0ms, "0 seconds"},
    };
    for (const auto& [duration, text] : cases)
        EXPECT_EQ(SecondsText(duration), text) << duration.count();
}

TEST_F(TwoManagers, NothingIsDeliveredForAProfileThatIsGone)
{
    auto gate = AddSlowAction(*viewer->profile);
    const auto target = Link();
    Delivery delivery;
    remote->profile->RunRemoteActionAsync(target, "Slow", Into<bool>(delivery));
    ASSERT_TRUE(PumpUntil([&] { return gate->entered.load(); }));
    // The profile goes while its request is still held by the gate. The release comes after it, so
    // the action's answer has no profile left to go to.
    remote->profile.reset();
    gate->release = true;
    // That nothing arrives can only be shown by waiting: the pump gives a late answer 300 ms to
    // appear, and delivery is still alive to record it.
    PumpFor(300ms);
    EXPECT_FALSE(delivery.Delivered);
}

}  // namespace
}  // namespace tethertest
