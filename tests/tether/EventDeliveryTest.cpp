// How events reach the program: one at a time and in order, synchronised
// ones straight to the main thread; resource updates conflated when a
// profile asks for it; and a peer that sends faster than its events are
// raised cut off before the waiting events grow without bound.

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>

#include "EventQueue.h"
#include "RawPeer.h"
#include "Synchronize.h"
#include "TetherFixture.h"

namespace tethertest {
namespace {

using tavlore::test::PumpFor;

std::string Numbered(const char* prefix, int i)
{
    std::string text = prefix;
    text += std::to_string(i);
    return text;
}

// ---- the event queue itself ----------------------------------------------------

struct Raised {
    int Index;
    bool OnMain;
};

TEST(EventQueue, SynchronisedAndOtherEventsRunOneAtATimeInTheirOrder)
{
    tether::EventQueue queue;
    std::mutex mutex;
    std::vector<Raised> raised;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    constexpr int kEvents = 300;
    // Runs of synchronised events between the others, posted from another
    // thread as the I/O thread posts them.
    std::thread poster([&] {
        for (int i = 0; i < kEvents; ++i)
            queue.Post(i % 7 < 4, [&, i] {
                overlapped = overlapped || running++ > 0;
                std::this_thread::sleep_for(std::chrono::microseconds(i % 5 * 20));
                {
                    std::lock_guard lock(mutex);
                    raised.push_back({i, TThread::IsMainThread()});
                }
                --running;
            });
    });
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lock(mutex);
        return raised.size() == kEvents;
    }));
    poster.join();
    queue.Stop();
    EXPECT_FALSE(overlapped);
    for (int i = 0; i < kEvents; ++i) {
        EXPECT_EQ(raised[static_cast<std::size_t>(i)].Index, i);
        EXPECT_EQ(raised[static_cast<std::size_t>(i)].OnMain, i % 7 < 4) << i;
    }
}

TEST(EventQueue, AHandlerThatPumpsTheMainThreadSeesNoLaterEventInsideIt)
{
    tether::EventQueue queue;
    std::vector<std::string> seen;
    bool inFirst = false;
    queue.Post(true, [&] {
        inFirst = true;
        PumpFor(std::chrono::milliseconds(50));  // a nested loop, as a modal dialog runs
        inFirst = false;
        seen.push_back("first");
    });
    for (const char* name : {"second", "third"})
        queue.Post(true, [&, name] { seen.push_back(inFirst ? std::string(name) + " inside first" : name); });
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 3; }));
    queue.Stop();
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "third"}));
}

TEST(EventQueue, AnErrorLeavingAHandlerIsDroppedAndTheNextEventRuns)
{
    for (const bool synchronize : {true, false}) {
        tether::EventQueue queue;
        std::atomic<int> after{0};
        queue.Post(synchronize, [] { throw std::runtime_error("handler failed"); });
        queue.Post(synchronize, [&] { ++after; });
        EXPECT_TRUE(PumpUntil([&] { return after == 1; })) << "synchronised: " << synchronize;
        queue.Stop();
    }
}

TEST(EventQueue, StopDropsTheEventsThatWaitOnEitherThread)
{
    tether::EventQueue queue;
    std::atomic<int> ran{0};
    for (int i = 0; i < 10; ++i)
        queue.Post(i % 2 == 0, [&] { ++ran; });
    queue.Stop();  // on the main thread, which has not run its queue yet
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(ran, 0);
}

// ---- conflated resource updates -------------------------------------------------

TEST_F(TwoManagers, ConflatedUpdatesKeepOneWaitingPerResourceWithTheNewestValue)
{
    auto& settingsResource =
        viewer->profile->AddResource("Settings", TRemoteResourceType::Data, TResourceValue::FromString("s"));
    const auto target = Link();
    struct Case {
        bool conflate;
        std::vector<std::string> expected;
    };
    std::vector<std::string> everyNotice;
    for (int i = 0; i < 30; ++i)
        for (const char* prefix : {"n", "s"})
            everyNotice.push_back(Numbered(prefix, i));
    for (const Case& c : {Case{true, {"n29", "s29"}}, Case{false, everyNotice}}) {
        remote->profile->SetConflateUpdates(c.conflate);
        std::vector<std::string> updates;
        remote->profile->OnResourceUpdated = [&](TObject*, TRemoteResource* resource) {
            updates.push_back(resource->Value.Text());
        };
        for (const char* name : {"ImageList", "Settings"})
            ASSERT_TRUE(
                remote->profile->SubscribeToRemoteItem(target, remote->profile->GetRemoteResourceValue(target, name)));
        // Every notice arrives while the main thread does not run its queue.
        for (int i = 0; i < 30; ++i) {
            imageList->SetValue(TResourceValue::FromString(Numbered("n", i)));
            settingsResource.SetValue(TResourceValue::FromString(Numbered("s", i)));
        }
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(PumpUntil([&] { return updates.size() >= c.expected.size(); })) << "conflate: " << c.conflate;
        PumpFor(50ms);
        EXPECT_EQ(updates, c.expected) << "conflate: " << c.conflate;
        EXPECT_EQ(remote->profile->GetRemoteResourceValue(target, "ImageList")->Value.Text(), "n29");
    }
}

// ---- the bound on waiting events ------------------------------------------------

class EventFlood : public ViewerFound {
protected:
    void SetUp() override
    {
        ViewerFound::SetUp();
        // The viewer's profile events wait for this main thread, which does
        // not run them while the flood comes.
        viewer->profile->SetSynchronizeEvents(true);
        viewer->profile->OnResourceReceived = [this](TObject*, TRemoteResource*) { ++received; };
    }

    // An authenticated peer whose profile the viewer learned and accepted.
    void Connect(RawPeer& peer)
    {
        ASSERT_TRUE(peer.Authenticate(tavlore::test::kTestPassword));
        peer.SendSealed(wire::ArgWriter(wire::MsgType::Pair)
                            .Manager({kRawPeerId, "raw", "raw", 2, 1})
                            .ProfileList({{kProfileId, "raw", "", "Application", 2}})
                            .Done(),
                        1);
        ASSERT_TRUE(peer.ReadReply(1));
        peer.SendSealed(wire::ArgWriter(wire::MsgType::Connect).Str(kProfileId).Str(ViewerProfile()).Done(), 2);
        auto reply = peer.ReadReply(2);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->UInt(0), static_cast<std::uint64_t>(wire::Status::Ok));
    }

    std::string ViewerProfile() const { return viewer->profile->Identifier(); }

    const std::string kProfileId = "{0A0B0C0D-0000-4000-8000-00000000AB02}";
    std::atomic<int> received{0};
};

TEST_F(EventFlood, APeerSendingFasterThanItsEventsAreRaisedIsCutOffAtTheBound)
{
    struct Case {
        const char* name;
        wire::MsgType type;
        std::size_t valueBytes;
        int messages;
        int most;  // events that may wait for one link
    };
    const Case cases[] = {
        {"sent resources of 64 KiB", wire::MsgType::SendResource, 64u << 10, 400, (8 << 20) / (64 << 10)},
        // Actions wait in their link's own bounded queue and are served in
        // turn with other links' (ActionRoundsTest, Attacks.OneLinksBacklog…):
        // past it they are refused and the link stays.
    };
    for (const Case& c : cases) {
        received = 0;
        actionsRun = 0;
        RawPeer peer(viewerPort);
        Connect(peer);
        const std::string value(c.valueBytes, 'v');
        for (int i = 0; i < c.messages; ++i) {
            wire::ArgWriter message(c.type);
            message.Str(kProfileId).Str(ViewerProfile());
            if (c.type == wire::MsgType::SendResource)
                message.Resource({"Junk", TRemoteResourceType::Data, TResourceValue::FromString(value)});
            else
                message.Str("NextImage");
            peer.SendSealed(message.Done(), static_cast<std::uint32_t>(i + 10));
        }
        EXPECT_TRUE(peer.ClosedWithin(10s)) << c.name;
        ASSERT_TRUE(PumpUntil([&] { return received + actionsRun > 0; })) << c.name;
        PumpFor(200ms);
        EXPECT_LE(received + actionsRun, c.most) << c.name;
    }
    // An honest remote still links and runs its action. The action waits
    // for the viewer's events handed to this main thread before it, so the
    // request is made without blocking this thread.
    const auto target = Link();
    const int before = actionsRun;
    std::optional<TRequestOutcome<bool>> ran;
    remote->profile->RunRemoteActionAsync(target, "NextImage",
                                          [&](const TRequestOutcome<bool>& outcome) { ran = outcome; });
    ASSERT_TRUE(PumpUntil([&] { return ran.has_value(); }));
    EXPECT_TRUE(ran->Get());
    EXPECT_EQ(actionsRun, before + 1);
}

}  // namespace
}  // namespace tethertest
