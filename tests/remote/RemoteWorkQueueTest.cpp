// The remote's work queue: first on its own, with requests the test answers
// by hand; then in the window against a sample viewer that takes its time.
// While a job waits for the viewer the window goes on; the steps before the
// send are visible at once, those after it only once the reply is back; a
// click meanwhile waits its turn, and status updates that wait are conflated.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <stdexcept>

#include "RemoteTestSupport.h"
#include "remote/RemoteWorkQueue.h"

namespace tavlore::test {
namespace {

using namespace std::chrono_literals;

// ---- the queue on its own ----

// Requests that the test completes by hand, in any order.
struct HandAnsweredRequests {
    std::vector<tether::TRequestCompletion<int>> Pending;

    remote::ViewerReply<int> Request()
    {
        return remote::ViewerReply<int>([this](tether::TRequestCompletion<int> done) { Pending.push_back(done); });
    }
    void Answer(std::size_t index, int value) { Pending.at(index)({value, nullptr}); }
    void Fail(std::size_t index, const char* message)
    {
        Pending.at(index)({0, std::make_exception_ptr(std::runtime_error(message))});
    }
};

class WorkQueueTest : public ::testing::Test {
protected:
    // Logs its start, its request's answer and its end.
    remote::RemoteJob Job(std::string name)
    {
        log.push_back(name + " starts");
        const int answer = co_await requests.Request();
        log.push_back(name + " got " + std::to_string(answer));
    }

    remote::RemoteWorkQueue::ErrorSink Errors()
    {
        return [this](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                errors.push_back(e.what());
            }
        };
    }

    HandAnsweredRequests requests;
    std::vector<std::string> log;
    std::vector<std::string> errors;
};

TEST_F(WorkQueueTest, JobsRunOneAtATimeInTheOrderPosted)
{
    remote::RemoteWorkQueue queue;
    queue.Post(Job("a"), {});  // nothing runs: it starts inside Post
    queue.Post(Job("b"), {});
    EXPECT_EQ(log, std::vector<std::string>{"a starts"});
    EXPECT_TRUE(queue.Busy());
    EXPECT_EQ(queue.Queued(), 1u);

    requests.Answer(0, 7);  // a ends, b starts at once
    EXPECT_EQ(log, (std::vector<std::string>{"a starts", "a got 7", "b starts"}));
    requests.Answer(1, 8);
    EXPECT_EQ(log.back(), "b got 8");
    EXPECT_FALSE(queue.Busy());
}

TEST_F(WorkQueueTest, AnErrorEndsItsJobAndGoesToItsSinkOnly)
{
    remote::RemoteWorkQueue queue;
    queue.Post(Job("shown"), Errors());
    queue.Post(Job("dropped"), {});
    queue.Post(Job("last"), Errors());
    requests.Fail(0, "refused");
    requests.Fail(1, "lost");
    requests.Answer(2, 1);
    EXPECT_EQ(errors, std::vector<std::string>{"refused"});
    EXPECT_EQ(log, (std::vector<std::string>{"shown starts", "dropped starts", "last starts", "last got 1"}));
}

TEST_F(WorkQueueTest, ANewerJobOfTheSameKeyTakesTheWaitingOnesPlace)
{
    remote::RemoteWorkQueue queue;
    queue.PostLatest("update", Job("u1"), {});  // starts: it is not replaced any more
    queue.PostLatest("update", Job("u2"), {});
    queue.Post(Job("click"), {});
    queue.PostLatest("update", Job("u3"), {});  // u2 never starts; u3 runs in its place, before the click
    queue.PostLatest("other", Job("o1"), {});
    EXPECT_EQ(queue.Queued(), 3u);
    for (std::size_t i = 0; i < 4; ++i)
        requests.Answer(i, static_cast<int>(i));
    EXPECT_EQ(log, (std::vector<std::string>{"u1 starts", "u1 got 0", "u3 starts", "u3 got 1", "click starts",
                                             "click got 2", "o1 starts", "o1 got 3"}));
}

// An error box runs a nested event loop, in which the window may clear the
// queue and a click post new work: that work survives the box.
TEST_F(WorkQueueTest, WorkPostedAfterAClearInsideAnErrorSinkSurvivesIt)
{
    remote::RemoteWorkQueue queue;
    queue.Post(Job("failing"), [&](std::exception_ptr) {
        queue.Clear();
        queue.Post(Job("posted in the box"), {});
    });
    requests.Fail(0, "refused");
    EXPECT_TRUE(queue.Busy());
    requests.Answer(1, 5);
    EXPECT_EQ(log, (std::vector<std::string>{"failing starts", "posted in the box starts", "posted in the box got 5"}));
    EXPECT_FALSE(queue.Busy());
}

TEST_F(WorkQueueTest, AReplyAfterClearResumesNothing)
{
    bool guardRan = false;
    auto guarded = [&]() -> remote::RemoteJob {
        struct Guard {
            bool& ran;
            ~Guard() { ran = true; }
        } guard{guardRan};
        co_await requests.Request();
        log.push_back("resumed");
    };
    remote::RemoteWorkQueue queue;
    queue.Post(guarded(), {});
    queue.Post(Job("never"), {});
    queue.Clear();
    EXPECT_TRUE(guardRan);  // its locals went with it, on every way out
    requests.Answer(0, 1);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(queue.Busy());
    EXPECT_EQ(queue.Queued(), 0u);
}

// ---- in the window, with a viewer that takes its time ----

// Runs the event loop, waiting for events without sleeping between rounds,
// until `condition` holds or `limitMs` passes.
bool RunLoopUntil(const std::function<bool()>& condition, int limitMs)
{
    QTimer tick;  // wakes the wait now and then, so the limit is seen
    tick.start(20);
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

constexpr auto kStall = 400ms;

struct Look {
    bool Panel, Start, Stop, Rotate, FullScreen;
    std::size_t Messages;
    bool operator==(const Look&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Look& l)
{
    return out << "panel " << l.Panel << " start " << l.Start << " stop " << l.Stop << " rotate " << l.Rotate
               << " full screen " << l.FullScreen << " messages " << l.Messages;
}

class QueuedCommandsTest : public RemoteFixture {
protected:
    Look Now() const
    {
        // The slide-show pair by their own state, whatever the panel's.
        return {form->ImageControlPanel->isEnabled(),
                form->StartSlideShowButton->isEnabledTo(form->ImageControlPanel),
                form->StopSlideShowButton->isEnabledTo(form->ImageControlPanel),
                form->RotateCWButton->isEnabled(),
                form->FullScreenVisible,
                messages.size()};
    }
};

// Each shape of command: what shows while the viewer holds its reply back,
// and what shows once it came. From the start state (Stopped, rotate on),
// except Stop and the full-screen toggle, which start from Showing: the
// toggle changes the viewer's settings, so the viewer sends its image list
// again, and that update shows the slide show whenever it comes.
TEST_F(QueuedCommandsTest, EveryShapeShowsItsStepsBeforeAndAfterTheReplyInOrder)
{
    struct Row {
        const char* Control;
        const char* Action;
        Look While;  // the request waits
        Look After;
    };
    // clang-format off
    const Row rows[] = {
        {"TurnRadioButton", "TurnChangeSet2", {true, true, false, true, false, 0}, {true, true, false, true, false, 0}},
        {"MarkImageButton", "MarkImage", {true, true, false, true, false, 0}, {true, true, false, true, false, 1}},
        {"NextImageButton", "NextImage", {false, false, true, false, false, 0}, {true, false, true, true, false, 0}},
        {"RotateCWButton", "RotateCW", {false, true, false, false, false, 0}, {true, true, false, true, false, 0}},
        {"StopSlideShowButton", "StopShow", {true, false, true, true, false, 0}, {true, true, false, false, false, 0}},
        {"ToggleFullScreenButton", "FullScreenView", {true, false, true, true, false, 0}, {true, false, true, true, true, 0}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Control);
        TearDown();
        messages.clear();
        errors.clear();
        SetUp();
        viewer::SampleViewer& viewer = LinkedViewer();
        // Stopped, as at start (the viewer's first list showed the slide
        // show), or Showing for Stop and the toggle.
        const bool showing =
            std::string(row.Control) == "StopSlideShowButton" || std::string(row.Control) == "ToggleFullScreenButton";
        form->StartSlideShowButton->setEnabled(!showing);
        form->StopSlideShowButton->setEnabled(showing);
        viewer.SetReplyDelay(kStall);

        QElapsedTimer clicked;
        clicked.start();
        Control(row.Control)->click();
        EXPECT_LT(clicked.elapsed(), 200) << "the click waited for the viewer";
        EXPECT_TRUE(form->Controller->RemoteWork.Busy());
        EXPECT_EQ(Now(), row.While);
        EXPECT_TRUE(viewer.ActionsRun().empty());

        ASSERT_TRUE(Settle());
        EXPECT_EQ(Now(), row.After);
        EXPECT_EQ(viewer.ActionsRun(), std::vector<std::string>{row.Action});
        EXPECT_EQ(form->ToggleFullScreenButton->text(), row.After.FullScreen ? "&Normal View" : "F&ull Screen View");
        EXPECT_TRUE(errors.empty());
    }
}

TEST_F(QueuedCommandsTest, AClickWhileARequestWaitsRunsAfterIt)
{
    viewer::SampleViewer& viewer = LinkedViewer();
    viewer.SetReplyDelay(kStall);
    form->NextImageButton->click();
    form->MarkImageButton->click();  // enabled: waits its turn
    EXPECT_EQ(form->Controller->RemoteWork.Queued(), 1u);
    QTest::qWait(static_cast<int>(kStall.count() / 2));
    EXPECT_TRUE(viewer.ActionsRun().empty());
    EXPECT_TRUE(messages.empty());

    ASSERT_TRUE(WaitUntil([&] { return form->ImageControlPanel->isEnabled(); }));
    // Next has ended; Mark Image's request has only now gone out.
    EXPECT_EQ(viewer.ActionsRun(), std::vector<std::string>{"NextImage"});
    EXPECT_TRUE(messages.empty());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(viewer.ActionsRun(), (std::vector<std::string>{"NextImage", "MarkImage"}));
    EXPECT_EQ(messages, std::vector<QString>{"Image added to Custom Show List"});
}

TEST_F(QueuedCommandsTest, AClickOnAControlThatTheRunningWorkDisabledDoesNothing)
{
    viewer::SampleViewer& viewer = LinkedViewer();
    viewer.SetReplyDelay(kStall);
    // Disabled by the running Next: the clicks never reach a handler.
    form->NextImageButton->click();
    form->RotateCWButton->click();
    form->PreviousImageButton->click();
    EXPECT_EQ(form->Controller->RemoteWork.Queued(), 0u);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(viewer.ActionsRun(), std::vector<std::string>{"NextImage"});

    // Enabled when clicked, disabled by Stop before its turn came: as a
    // click that arrived after Stop's reply, it does nothing.
    form->MarkImageButton->click();
    form->StopSlideShowButton->click();
    form->RotateCWButton->click();
    EXPECT_EQ(form->Controller->RemoteWork.Queued(), 2u);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(viewer.ActionsRun(), (std::vector<std::string>{"NextImage", "MarkImage", "StopShow"}));
    EXPECT_FALSE(form->RotateCWButton->isEnabled());
    EXPECT_TRUE(errors.empty());
}

TEST_F(QueuedCommandsTest, UpdatesThatWaitAreConflatedToTheNewest)
{
    viewer::SampleViewer& viewer = LinkedViewer();
    int feedbackRuns = 0;
    QObject::connect(form->Memo1, &QPlainTextEdit::textChanged, [&] { ++feedbackRuns; });
    // Holds the queue while the updates arrive; answered as not run, so the
    // viewer publishes no text of its own after them.
    viewer.SetReplyDelay(800ms);  // within the requests' time limit, a tenth of 10 s here
    viewer.SetActionAnswer("MarkImage", false);
    form->MarkImageButton->click();
    constexpr int kUpdates = 1000;
    for (int i = 0; i < kUpdates; ++i)
        viewer.SetResourceText("CurrentPrevNextImageListOkToSent", "update:" + std::to_string(i));
    viewer.SetResourceText("SendMySettings", "True:False:True:False:False:True");
    viewer.SetResourceText("CurrentPrevNextImageListOkToSent", "last:one");
    // Handed over as fast as a running event loop takes them (QTest's waits
    // sleep between rounds).
    ASSERT_TRUE(RunLoopUntil([&] { return form->Memo1->toPlainText() == "last\none"; }, 15000))
        << form->Memo1->toPlainText().toStdString();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(form->RandomRadioButton->isChecked());
    EXPECT_TRUE(form->FullScreenVisible);
    EXPECT_LT(feedbackRuns, kUpdates / 10) << "status feedback ran " << feedbackRuns << " times";
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(QueuedCommandsTest, TheWindowClosesWithinASecondWhileARequestWaits)
{
    viewer::SampleViewer& viewer = LinkedViewer();
    viewer.SetReplyDelay(30s);  // ended by the viewer's shutdown at the test's end
    form->NextImageButton->click();
    form->MarkImageButton->click();
    ASSERT_TRUE(form->Controller->RemoteWork.Busy());
    QElapsedTimer closing;
    closing.start();
    form->close();
    form.reset();
    EXPECT_LT(closing.elapsed(), 1000);
    // The reply that may still come resumes nothing.
    QTest::qWait(200);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace tavlore::test
