// Faults with real viewer processes against the remote's window in this
// process, on loopback: a viewer killed during a command, killed and started
// again, stopped so that it falls silent, and a host with one manager more
// than the discovery ports.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <memory>
#include <thread>

#include "RemoteTestSupport.h"

namespace tavlore::test {
namespace {

// A program in its own process on this process's settings, with its output
// collected as it comes.
class Program {
public:
    explicit Program(const char* path, const QStringList& arguments = {})
    {
        process_.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(path, arguments);
    }
    ~Program()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    bool Saw(const char* text)
    {
        output_ += process_.readAll();
        return output_.contains(text);
    }
    bool WaitFor(const char* text, int limitMs = 10000)
    {
        return WaitUntil([&] { return Saw(text); }, limitMs);
    }
    void Signal(int signal) { ::kill(static_cast<pid_t>(process_.processId()), signal); }
    // SIGSTOP, then waits until every thread of the program has stopped.
    bool Stop()
    {
        Signal(SIGSTOP);
        const QString tasks = QStringLiteral("/proc/%1/task").arg(process_.processId());
        return WaitUntil(
            [&] {
                for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                    QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/stat"));
                    if (!stat.open(QIODevice::ReadOnly))
                        continue;
                    const QByteArray text = stat.readAll();
                    const qsizetype close = text.lastIndexOf(')');
                    if (close < 0 || text.mid(close + 2, 1) != "T")
                        return false;
                }
                return true;
            },
            3000);
    }
    bool WaitForEnd(int limitMs = 5000)
    {
        return WaitUntil([&] { return process_.state() == QProcess::NotRunning; }, limitMs);
    }
    QProcess& Process() { return process_; }
    std::string Output()
    {
        Saw("");
        return output_.toStdString();
    }

private:
    QProcess process_;
    QByteArray output_;
};

class ViewerFaultsTest : public RemoteFixture {
protected:
    // Starts the sample viewer program and links the window to it.
    std::unique_ptr<Program> StartLinkedViewer()
    {
        auto viewer = std::make_unique<Program>(TAVLORE_SAMPLE_VIEWER);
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
    const std::string profile = form->TetheringManager1->RemoteProfiles()[0].ProfileIdentifier;
    // Stopped, the viewer cannot answer: the command is surely under way
    // when the kill comes.
    ASSERT_TRUE(viewer->Stop());
    std::thread killer([pid = viewer->Process().processId()] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    });
    QElapsedTimer clock;
    clock.start();
    RunNextImage();
    const qint64 elapsed = clock.elapsed();
    killer.join();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].toStdString(), "Connection to profile " + profile + " was lost");
    EXPECT_LT(elapsed, 300 + 1000);
    EXPECT_TRUE(CommandGroupEnabled());
    EXPECT_TRUE(WaitUntil([&] { return Label() == "Disconnected"; }, 3000));
    EXPECT_EQ(RemoteProfileCount(), 0);
}

TEST_F(ViewerFaultsTest, ViewerKilledAndStartedAgainIsLinkedByConnectAndTakesACommand)
{
    auto first = StartLinkedViewer();
    form->CheckConnectionTimer->stop();
    first->Signal(SIGKILL);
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
    const std::string profile = form->TetheringManager1->RemoteProfiles()[0].ProfileIdentifier;
    ASSERT_TRUE(viewer->Stop());  // its connections stay open, but it answers nothing
    QElapsedTimer clock;
    clock.start();
    RunNextImage();
    // The keepalive closes a link silent for 10 s, checked every 2.5 s; the
    // request's own limit is 10 s: whichever comes first ends the command.
    EXPECT_LT(clock.elapsed(), 12500 + 500);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].toStdString() == "Connection to profile " + profile + " was lost" ||
                errors[0].toStdString() == "Profile " + profile + " did not answer within 10 seconds")
        << errors[0].toStdString();
    EXPECT_TRUE(WaitUntil([&] { return Label() == "Disconnected"; }, 14000 - static_cast<int>(clock.elapsed())));
    EXPECT_EQ(RemoteProfileCount(), 0);
    viewer->Signal(SIGCONT);
}

TEST_F(ViewerFaultsTest, TwentyManagersListenTheTwentyFirstFailsAndTheViewerIsStillFound)
{
    // The window's manager, 18 other managers and the viewer take the 20
    // discovery ports.
    std::vector<std::unique_ptr<Program>> others;
    for (int i = 0; i < 18; ++i) {
        others.push_back(std::make_unique<Program>(TETHER_TEST_PEER, QStringList{"serve", "60"}));
        ASSERT_TRUE(others.back()->WaitFor("ready")) << others.back()->Output();
    }
    auto viewer = std::make_unique<Program>(TAVLORE_SAMPLE_VIEWER);
    ASSERT_TRUE(viewer->WaitFor("listening ")) << viewer->Output();

    Program extra(TAVLORE_SAMPLE_VIEWER);
    ASSERT_TRUE(extra.WaitForEnd(10000));
    EXPECT_EQ(extra.Process().exitCode(), 1);
    EXPECT_TRUE(extra.Saw("could not start listening: Adapter Network: no free discovery port")) << extra.Output();
    EXPECT_FALSE(extra.Saw("listening ")) << extra.Output();

    form->ConnectButton->click();
    EXPECT_TRUE(viewer->WaitFor("subscribed CurrentPrevNextImageListOkToSent", 15000)) << viewer->Output();
    EXPECT_TRUE(WaitUntil([&] { return Label() == "Connected"; }));
    ASSERT_EQ(RemoteProfileCount(), 1);
    EXPECT_EQ(form->TetheringManager1->PairedManagers().Count(), 1);
    for (auto& other : others)
        other->Process().closeWriteChannel();  // the peers end with their input
}

}  // namespace
}  // namespace tavlore::test
