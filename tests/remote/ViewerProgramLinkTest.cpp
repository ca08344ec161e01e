// End to end: the real sample viewer program in its own process and the
// remote's window in this one, on loopback. Connect links them; the viewer's
// announced shutdown turns the label at once.

#include <gtest/gtest.h>

#include <chrono>

#include "ChildProcess.h"
#include "RemoteTestSupport.h"

namespace tavlore::test {
namespace {

using ViewerProgramLinkTest = RemoteFixture;

TEST_F(ViewerProgramLinkTest, ConnectLinksTheViewerProgramAndItsShutdownDisconnects)
{
    // The same settings as this process: loopback only, its port block, the
    // test password and the shortened times.
    ChildProcess viewerProgram(TAVLORE_SAMPLE_VIEWER, {}, {.environment = {}, .mergeErrors = true});
    auto saw = [&](const char* line) { return viewerProgram.Saw(line); };
    ASSERT_TRUE(WaitUntil([&] { return saw("listening "); })) << viewerProgram.Output();

    form->ConnectButton->click();
    EXPECT_TRUE(WaitUntil([&] { return saw("subscribed CurrentPrevNextImageListOkToSent"); }))
        << viewerProgram.Output();
    EXPECT_TRUE(saw("paired "));
    EXPECT_TRUE(saw("connected "));
    EXPECT_TRUE(WaitUntil([&] { return Label() == "Connected"; }));

    form->CheckConnectionTimer->stop();
    ASSERT_TRUE(viewerProgram.Write("shutdown\n"));
    EXPECT_TRUE(WaitUntil([&] { return Label() == "Disconnected"; }, 3000));
    ASSERT_TRUE(WaitUntil([&] { return !viewerProgram.Running(); }, 5000));
    EXPECT_EQ(viewerProgram.WaitForExit(std::chrono::milliseconds(0)), 0);
}

}  // namespace
}  // namespace tavlore::test
