// File, Exit and the close button take one path: the loop ends with 0 and
// FormDestroy runs once when the windows are destroyed.
#include <QTimer>

#include "FormsFixture.h"

using LifecycleTest = FormsFixture;

namespace {

// Runs the event loop until it ends; gives up with 99 after five seconds.
int RunLoop()
{
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(5000);
    return QApplication::exec();
}

}  // namespace

TEST_F(LifecycleTest, FileExitAndCloseButtonEndTheLoopWithZero)
{
    const std::pair<const char*, std::function<void()>> table[] = {
        {"File, Exit", [] { MainForm->FileExit->trigger(); }},
        {"close button", [] { MainForm->close(); }},
        {"close while About is open",
         [] {
             QTimer::singleShot(0, [] { MainForm->close(); });
             MainForm->HelpAbout->trigger();
         }},
    };
    for (const auto& [how, close] : table) {
        SCOPED_TRACE(how);
        if (!MainForm)
            CreateForms();
        lifecycle_.clear();
        MainForm->show();
        QTimer::singleShot(0, close);
        EXPECT_EQ(RunLoop(), 0);
        EXPECT_FALSE(MainForm->isVisible());
        EXPECT_EQ(LifecycleCount("FormShow"), 1);
        EXPECT_EQ(LifecycleCount("FormDestroy"), 0);
        DestroyForms();
        EXPECT_EQ(LifecycleCount("FormDestroy"), 1);
        EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    }
}

TEST_F(LifecycleTest, MinimizeKeepsTheWindowTheTimerAndTheManagerRunning)
{
    ShowMainForm();
    MainForm->CheckConnectionTimer->start();  // as the first Connect does
    const bool enabled = MainForm->Controller->TetheringManager1->Enabled();
    MainForm->showMinimized();
    QApplication::processEvents();
    // A tick while minimized brings the label back to what the lists say.
    MainForm->ConnectionStatusLabel->setText(QStringLiteral("stale"));
    EXPECT_TRUE(QTest::qWaitFor([] { return MainForm->ConnectionStatusLabel->text() == "Disconnected"; }, 2500));
    EXPECT_TRUE(MainForm->CheckConnectionTimer->isActive());
    EXPECT_EQ(MainForm->Controller->TetheringManager1->Enabled(), enabled);
    MainForm->showNormal();
    QApplication::processEvents();
    EXPECT_TRUE(MainForm->isVisible());
    EXPECT_TRUE(MainForm->CheckConnectionTimer->isActive());
    EXPECT_EQ(LifecycleCount("FormDestroy"), 0);
}
