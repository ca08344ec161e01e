// The order of a person's clicks and the viewer's updates while the viewer
// holds its replies back, end to end with a sample viewer in process: a
// newer update takes the waiting one's place, an option control ends
// agreeing with the viewer, Connect waits its turn, and a command's message
// box waits for the About window and opens on the main window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <chrono>

#include "About.h"
#include "RemoteTestSupport.h"

namespace tavlore::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kImageList = "CurrentPrevNextImageListOkToSent";
constexpr const char* kSettings = "SendMySettings";
// Long enough for the clicks and notices of a test to queue up behind it,
// and within the requests' time limit (a tenth of 10 s in these tests).
constexpr auto kHeld = 800ms;

class OrderingFaultsTest : public RemoteFixture {
protected:
    // Changes the viewer's image list and waits until its update waits in
    // the remote's queue (behind a held command), `queued` jobs in all.
    void ListChanges(viewer::SampleViewer& viewer, const std::string& text, std::size_t queued)
    {
        viewer.SetResourceText(kImageList, text);
        ASSERT_TRUE(WaitUntil([&] { return form->Controller->RemoteWork.Queued() == queued; }, 3000)) << text;
    }

    // The viewer's own settings field `field`, as it says it.
    static std::string ViewerField(viewer::SampleViewer& viewer, std::size_t field)
    {
        return remote::SplitColonList(viewer.SettingsText()).ToStrings().at(field);
    }
};

// Fault 1: U1 queued, the toggle queued, U2 comes. U2 must take U1's place
// (before the toggle), as U1 alone would have run: the toggle then knows
// that the viewer shows full screen.
TEST_F(OrderingFaultsTest, ANewerUpdateTakesTheWaitingUpdatesPlaceAheadOfLaterClicks)
{
    viewer::SampleViewer& viewer = LinkedViewer();
    viewer.SetResourceText(kSettings, "True:False:False:False:False:True");  // full screen; the remote does not know
    ASSERT_FALSE(form->FullScreenVisible);
    // Held, and answered as not run: the viewer then publishes nothing of
    // its own that would overwrite the texts set here.
    viewer.SetActionAnswer("MarkImage", false);
    viewer.SetReplyDelay(kHeld);
    form->MarkImageButton->click();
    ListChanges(viewer, "u1", 1);
    form->ToggleFullScreenButton->click();
    ASSERT_EQ(form->Controller->RemoteWork.Queued(), 2u);
    viewer.SetResourceText(kImageList, "u2");
    QTest::qWait(200);  // the notice arrives while Mark Image still waits
    viewer.SetReplyDelay(0ms);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(viewer.ActionsRun(), std::vector<std::string>{"NormalView"});
    EXPECT_FALSE(form->FullScreenVisible);
    EXPECT_TRUE(errors.empty());
}

// Fault 2: the check box clicked while an update waits: the update's
// settings must not undo the click that came after it, so the window ends
// agreeing with the viewer. (The radio buttons' case is a row of the
// ordering rules' table.)
TEST_F(OrderingFaultsTest, TheCheckBoxClickedBehindAnUpdateEndsAgreeingWithTheViewer)
{
    viewer::SampleViewer& viewer = LinkedViewer();
    ASSERT_TRUE(form->AutoChangeImageItemCheckBox->isChecked());
    ASSERT_EQ(ViewerField(viewer, 0), "True");
    viewer.SetReplyDelay(kHeld);
    form->MarkImageButton->click();
    // The list as it is, sent again; then the viewer sends no more, so no
    // update after "Auto2" puts the window right.
    ListChanges(viewer, viewer.ImageListText(), 1);
    viewer.SetPublishing(kImageList, false);
    form->AutoChangeImageItemCheckBox->click();  // unticked at once, "Auto2" queued behind the update
    EXPECT_FALSE(form->AutoChangeImageItemCheckBox->isChecked());
    viewer.SetReplyDelay(0ms);
    ASSERT_TRUE(Settle());
    QTest::qWait(200);  // any update that follows
    ASSERT_TRUE(Settle());
    EXPECT_EQ(viewer.ActionsRun(), (std::vector<std::string>{"MarkImage", "Auto2"}));
    EXPECT_EQ(ViewerField(viewer, 0), "False");
    EXPECT_FALSE(form->AutoChangeImageItemCheckBox->isChecked());
    EXPECT_TRUE(errors.empty());
}

// Fault 3: Next, Mark Image, then Connect. Connect waits its turn; the two
// clicks before it reach the viewer.
TEST_F(OrderingFaultsTest, ConnectWaitsForTheClicksBeforeIt)
{
    viewer::SampleViewer& viewer = LinkedViewer();
    viewer.SetReplyDelay(kHeld / 3);
    form->NextImageButton->click();
    form->MarkImageButton->click();
    form->ConnectButton->click();
    ASSERT_TRUE(WaitUntil([&] { return viewer.Subscriptions() >= 2; }, 15000)) << "not linked again";
    ASSERT_TRUE(Settle());
    EXPECT_EQ(viewer.ActionsRun(), (std::vector<std::string>{"NextImage", "MarkImage"}));
    EXPECT_EQ(messages, std::vector<QString>{"Image added to Custom Show List"});
    EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
}

// Fault 4: Mark Image's confirmation comes back while the About window is
// open. Its box waits until the About window is closed, and opens on the
// main window.
TEST_F(OrderingFaultsTest, ACommandsBoxWaitsForTheAboutWindowAndOpensOnTheMainWindow)
{
    viewer::SampleViewer& viewer = LinkedViewer();
    SetMessageDisplayForTests(nullptr);  // real boxes
    struct Seen {
        QWidget* Parent = nullptr;
        bool AboutOpen = false;
    };
    std::vector<Seen> boxes;
    bool aboutClosed = false;
    QElapsedTimer clock;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.push_back({box->parentWidget(), AboutForm != nullptr && AboutForm->isVisible()});
            box->accept();
        } else if (modal != nullptr && modal == AboutForm && clock.elapsed() > 900) {
            aboutClosed = true;
            AboutForm->accept();
        }
    });
    viewer.SetReplyDelay(400ms);
    form->MarkImageButton->click();
    clock.start();
    watcher.start(20);
    form->HelpAboutClick(form.get());  // returns when the watcher closed it
    ASSERT_TRUE(aboutClosed);
    ASSERT_TRUE(WaitUntil([&] { return !boxes.empty(); }, 3000));
    EXPECT_FALSE(boxes[0].AboutOpen) << "the box opened over the About window";
    EXPECT_EQ(boxes[0].Parent, form.get());
    watcher.stop();
    delete AboutForm;
    AboutForm = nullptr;
}

}  // namespace
}  // namespace tavlore::test
