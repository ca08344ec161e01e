// Faults with real viewer processes against the remote's window in this
// process, on loopback: a viewer killed during a command, killed and started
// again, stopped so that it falls silent, and a host with one manager more
// than the discovery ports.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <chrono>
#include <memory>
#include <thread>

#include "ChildProcess.h"
#include "RemoteTestSupport.h"

namespace tavlore::test {
namespace {

// A program in its own process on this process's settings. Its waits run
// the window's event loop meanwhile.
class Program : public ChildProcess {
public:
    explicit Program(const char* path, const std::vector<std::string>& arguments = {})
        : ChildProcess(path, arguments, {.environment = {}, .mergeErrors = true})
    {
    }

    bool WaitFor(const char* text, int limitMs = 10000)
    {
        return WaitUntil([&] { return Saw(text); }, limitMs);
    }
    // Waits until it has ended and all of its output is in.
    bool WaitForEnd(int limitMs = 5000)
    {
        return WaitUntil(
            [&] {
                while (ReadLine(std::chrono::milliseconds(0))) {
                }
                return !Running() && OutputEnded();
            },
            limitMs);
    }
};

class ViewerFaultsTest : public RemoteFixture {
protected:
    // Starts the sample viewer program and links the window to it.
    std::unique_ptr<Program> StartLinkedViewer()
    {
        auto viewer = std::make_unique<Program>(TAVLORE_SAMPLE_VIEWER, std::vector<std::string>{"--name", "kitchen"});
        EXPECT_TRUE(viewer->WaitFor("listening ")) << viewer->Output();
        form->ConnectButton->click();
        EXPECT_TRUE(viewer->WaitFor("subscribed CurrentPrevNextImageListOkToSent")) << viewer->Output();
        EXPECT_TRUE(WaitUntil([&] { return Label() == "Connected"; }));
        // The list the viewer sends with the subscription, and its settings
        // fetch, are taken in before a test goes on.
        EXPECT_TRUE(WaitUntil([&] { return !form->Memo1->toPlainText().isEmpty(); }));
        EXPECT_TRUE(Settle());
        return viewer;
    }

    // Presses Next: the command runs "NextImage" on entry 0 of the
    // remote-profile list; waits, bounded, until the command has ended.
    void RunNextImage() { Press(form->NextImageButton); }

    bool CommandGroupEnabled() const
    {
        return form->ImageControlPanel->isEnabled() && form->RotateCWButton->isEnabled() &&
               form->RotateCCWButton->isEnabled() && form->RotateBackToOriginalButton->isEnabled();
    }
};

TEST_F(ViewerFaultsTest, ViewerKilledDuringACommandEndsItWithTheErrorAndDisconnects)
{
    auto viewer = StartLinkedViewer();
    form->CheckConnectionTimer->stop();  // only the shutdown event may turn the label
    // Stopped, the viewer cannot answer: the command is surely under way
    // when the kill comes.
    if (!viewer->Suspend())
        GTEST_SKIP() << "a process cannot be stopped here";
    std::thread killer([&viewer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        viewer->Kill();
    });
    QElapsedTimer clock;
    clock.start();
    RunNextImage();
    const qint64 elapsed = clock.elapsed();
    killer.join();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "The connection to the viewer \"kitchen\" was lost.");
    EXPECT_LT(elapsed, 300 + 1000);
    EXPECT_TRUE(CommandGroupEnabled());
    EXPECT_TRUE(WaitUntil([&] { return Label() == "Disconnected"; }, 3000));
    EXPECT_EQ(RemoteProfileCount(), 0);
}

TEST_F(ViewerFaultsTest, ViewerKilledAndStartedAgainIsLinkedByConnectAndTakesACommand)
{
    auto first = StartLinkedViewer();
    form->CheckConnectionTimer->stop();
    first->Kill();
    ASSERT_TRUE(first->WaitForEnd());
    EXPECT_TRUE(WaitUntil([&] { return Label() == "Disconnected"; }, 3000));

    auto second = StartLinkedViewer();
    ASSERT_EQ(RemoteProfileCount(), 1);
    RunNextImage();
    EXPECT_TRUE(errors.empty()) << errors[0].toStdString();
    EXPECT_TRUE(second->WaitFor("action NextImage")) << second->Output();
}

TEST_F(ViewerFaultsTest, StoppedViewerIsFoundSilentByTheKeepalive)
{
    auto viewer = StartLinkedViewer();
    form->CheckConnectionTimer->stop();
    if (!viewer->Suspend())  // its connections stay open, but it answers nothing
        GTEST_SKIP() << "a process cannot be stopped here";
    QElapsedTimer clock;
    clock.start();
    RunNextImage();
    // The request's own limit (10 s, a tenth of it here) ends the command;
    // the keepalive closes a link silent for 10 s, checked every 2.5 s.
    EXPECT_LT(clock.elapsed(), 12500 + 500);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0] == "The viewer \"kitchen\" did not answer within 1 second." ||
                errors[0] == "The connection to the viewer \"kitchen\" was lost.")
        << errors[0].toStdString();
    EXPECT_TRUE(WaitUntil([&] { return Label() == "Disconnected"; }, 14000 - static_cast<int>(clock.elapsed())));
    EXPECT_EQ(RemoteProfileCount(), 0);
    viewer->Resume();
}

TEST_F(ViewerFaultsTest, TwentyManagersListenTheTwentyFirstFailsAndTheViewerIsStillFound)
{
    // The window's manager, 18 other managers and the viewer take the 20
    // discovery ports.
    std::vector<std::unique_ptr<Program>> others;
    for (int i = 0; i < 18; ++i) {
        others.push_back(std::make_unique<Program>(TETHER_TEST_PEER, std::vector<std::string>{"serve", "60"}));
        ASSERT_TRUE(others.back()->WaitFor("ready")) << others.back()->Output();
    }
    auto viewer = std::make_unique<Program>(TAVLORE_SAMPLE_VIEWER);
    ASSERT_TRUE(viewer->WaitFor("listening ")) << viewer->Output();

    Program extra(TAVLORE_SAMPLE_VIEWER);
    ASSERT_TRUE(extra.WaitForEnd(10000));
    EXPECT_EQ(extra.WaitForExit(std::chrono::milliseconds(0)), 1);
    EXPECT_TRUE(extra.Saw("could not start listening: Adapter Network: no free discovery port")) << extra.Output();
    EXPECT_FALSE(extra.Saw("listening ")) << extra.Output();

    form->ConnectButton->click();
    EXPECT_TRUE(viewer->WaitFor("subscribed CurrentPrevNextImageListOkToSent", 15000)) << viewer->Output();
    EXPECT_TRUE(WaitUntil([&] { return Label() == "Connected"; }));
    ASSERT_EQ(RemoteProfileCount(), 1);
    EXPECT_EQ(form->Controller->TetheringManager1->PairedManagers().Count(), 1);
    for (auto& other : others)
        other->CloseInput();  // the peers end with their input
}

}  // namespace
}  // namespace tavlore::test
