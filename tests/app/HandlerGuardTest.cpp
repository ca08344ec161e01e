// The one guard: an exception that leaves a handler reaches the error display
// (a message box) and the event loop goes on.
#include <QAction>
#include <QMessageBox>
#include <QTimer>
#include <stdexcept>

#include "FormsFixture.h"
#include "HandlerGuard.h"

using HandlerGuardTest = FormsFixture;

namespace {

struct FailingReceiver : QObject {
    void Fail(QObject*) { throw std::runtime_error("Boom"); }
};

}  // namespace

TEST_F(HandlerGuardTest, MessageOfTheEscapingException)
{
    const std::pair<std::function<void()>, QString> table[] = {
        {[] { throw std::runtime_error("List index out of bounds (0)"); }, "List index out of bounds (0)"},
        {[] { throw std::logic_error("Ünïcödé text"); }, "Ünïcödé text"},
        {[] { throw 42; }, "An unknown error left an event handler."},
    };
    for (const auto& [handler, message] : table) {
        errors_.clear();
        RunGuarded(handler);
        EXPECT_EQ(errors_, QStringList{message});
    }
    errors_.clear();
    RunGuarded([] {});
    EXPECT_TRUE(errors_.isEmpty());
}

// A handler wired through the guard that fails: a command while the label
// reads "Connected" but no viewer profile is known. The loop goes on and runs
// the next event.
TEST_F(HandlerGuardTest, WiredHandlerThatThrowsAndTheLoopGoesOn)
{
    MainForm->ConnectionStatusLabel->setText(QStringLiteral("Connected"));
    bool nextEventRan = false;
    QTimer::singleShot(0, [] { MainForm->NextImageButton->click(); });
    QTimer::singleShot(0, [&] {
        nextEventRan = true;
        QCoreApplication::exit(0);
    });
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(nextEventRan);
    EXPECT_EQ(errors_, QStringList{"List index out of bounds (0).  TTetheringProfileInfoList is empty"});
}

TEST_F(HandlerGuardTest, ShowsAMessageBoxWithTheMessage)
{
    SetErrorDisplayForTests({});  // the real display
    QString shownText;
    QString shownTitle;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shownText = box->text();
        shownTitle = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });
    QAction action;
    FailingReceiver receiver;
    int after = 0;
    ConnectGuarded(&action, &QAction::triggered, &receiver, &FailingReceiver::Fail);
    QObject::connect(&action, &QAction::triggered, [&] { ++after; });
    action.trigger();
    EXPECT_EQ(shownText, "Boom");
    EXPECT_EQ(shownTitle, QApplication::applicationDisplayName());
    EXPECT_EQ(after, 1);
}
