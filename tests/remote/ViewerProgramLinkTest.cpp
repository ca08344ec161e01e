// End to end: the real sample viewer program in its own process and the
// remote's window in this one, on loopback. Connect links them; the viewer's
// announced shutdown turns the label at once.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "RemoteTestSupport.h"

namespace tavlore::test {
namespace {

using ViewerProgramLinkTest = RemoteFixture;

TEST_F(ViewerProgramLinkTest, ConnectLinksTheViewerProgramAndItsShutdownDisconnects)
{
    QProcess viewerProgram;
    // The same settings as this process: loopback only, its port block, the
    // test password and the shortened times.
    viewerProgram.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    viewerProgram.setProcessChannelMode(QProcess::MergedChannels);
    viewerProgram.start(TAVLORE_SAMPLE_VIEWER, {});
    ASSERT_TRUE(viewerProgram.waitForStarted(5000)) << viewerProgram.errorString().toStdString();

    QByteArray output;
    auto saw = [&](const char* line) {
        output += viewerProgram.readAll();
        return output.contains(line);
    };
    ASSERT_TRUE(WaitUntil([&] { return saw("listening "); })) << output.toStdString();

    form->ConnectButton->click();
    EXPECT_TRUE(WaitUntil([&] { return saw("subscribed CurrentPrevNextImageListOkToSent"); })) << output.toStdString();
    EXPECT_TRUE(saw("paired "));
    EXPECT_TRUE(saw("connected "));
    EXPECT_TRUE(WaitUntil([&] { return Label() == "Connected"; }));

    form->CheckConnectionTimer->stop();
    viewerProgram.write("shutdown\n");
    EXPECT_TRUE(WaitUntil([&] { return Label() == "Disconnected"; }, 3000));
    // The finished signal may already have been handled while waiting above.
    ASSERT_TRUE(WaitUntil([&] { return viewerProgram.state() == QProcess::NotRunning; }, 5000));
    EXPECT_EQ(viewerProgram.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewerProgram.exitCode(), 0);
}

}  // namespace
}  // namespace tavlore::test
