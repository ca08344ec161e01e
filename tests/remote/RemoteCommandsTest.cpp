// The remote commands against a sample viewer in the same process: each
// command control sends its action while the label reads "Connected", with
// its button changes, and every failure reaches the error display with the
// command group enabled again.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <thread>

#include "RemoteTestSupport.h"

namespace tavlore::test {
namespace {

using namespace std::chrono_literals;

struct Row {
    const char* Control;
    const char* Action;
};

// Every command control and the action its first click sends.
const Row kCommandTable[] = {
    {"AutoChangeImageItemCheckBox", "Auto2"},
    {"TurnRadioButton", "TurnChangeSet2"},
    {"RandomRadioButton", "RandomChangeSet2"},
    {"ShuffleRadioButton", "ShuffleChangeSet2"},
    {"ReverseRadioButton", "ReverseChangeSet2"},
    {"MarkImageButton", "MarkImage"},
    {"NextImageButton", "NextImage"},
    {"PreviousImageButton", "PreviousImage"},
    {"StartSlideShowButton", "StartShow"},
    {"StopSlideShowButton", "StopShow"},
    {"RotateBackToOriginalButton", "RotateZero"},
    {"RotateCCWButton", "RotateCCW"},
    {"RotateCWButton", "RotateCW"},
    {"ToggleFullScreenButton", "FullScreenView"},
};

// What a command may change in the window.
struct WindowState {
    bool Panel, Start, Stop, RotateCW, RotateCCW, RotateZero, FullScreen;
    QString ToggleText;
    bool operator==(const WindowState&) const = default;
};

class RemoteCommandsTest : public RemoteFixture {
protected:
    QAbstractButton* Control(const char* name) { return form->findChild<QAbstractButton*>(name); }

    // Clicks a control as a user would, once it is enabled.
    void Click(const char* name)
    {
        QAbstractButton* control = Control(name);
        ASSERT_NE(control, nullptr) << name;
        control->setEnabled(true);
        form->ImageControlPanel->setEnabled(true);
        Press(control);
    }

    WindowState State() const
    {
        return {form->ImageControlPanel->isEnabled(),
                form->StartSlideShowButton->isEnabled(),
                form->StopSlideShowButton->isEnabled(),
                form->RotateCWButton->isEnabled(),
                form->RotateCCWButton->isEnabled(),
                form->RotateBackToOriginalButton->isEnabled(),
                form->FullScreenVisible,
                form->ToggleFullScreenButton->text()};
    }

    static WindowState Expected(bool start, bool stop, bool rotate, bool fullScreen = false)
    {
        return {true,   start,  stop,       rotate,
                rotate, rotate, fullScreen, fullScreen ? "&Normal View" : "F&ull Screen View"};
    }

    // A linked viewer, with the label left alone by the timer from now on.
    viewer::SampleViewer& LinkedViewer()
    {
        viewer::SampleViewer& viewer = StartViewer();
        EXPECT_TRUE(ConnectTo(viewer));
        form->CheckConnectionTimer->stop();
        return viewer;
    }

    std::string ViewerProfileId() const { return form->TetheringManager1->RemoteProfiles()[0].ProfileIdentifier; }
};

TEST_F(RemoteCommandsTest, EachControlSendsItsActionOncePerClick)
{
    viewer::SampleViewer& viewer = LinkedViewer();
    std::vector<std::string> expected;
    for (const Row& row : kCommandTable) {
        Click(row.Control);
        expected.push_back(row.Action);
        EXPECT_EQ(viewer.ActionsRun(), expected) << row.Control;
    }
    // A second click sends again: the selected radio button, the check box,
    // and the toggle with its other action.
    for (const char* control : {"ReverseRadioButton", "AutoChangeImageItemCheckBox", "ToggleFullScreenButton"})
        Click(control);
    expected.insert(expected.end(), {"ReverseChangeSet2", "Auto2", "NormalView"});
    EXPECT_EQ(viewer.ActionsRun(), expected);
    EXPECT_EQ(messages, std::vector<QString>{"Image added to Custom Show List"});
    EXPECT_TRUE(errors.empty());
}

TEST_F(RemoteCommandsTest, WithoutTheExactConnectedLabelNothingIsSentOrChanged)
{
    viewer::SampleViewer& viewer = LinkedViewer();
    for (const char* label : {"Disconnected", "connected", "Connected ", ""}) {
        form->ConnectionStatusLabel->setText(label);
        const WindowState before = State();
        for (const Row& row : kCommandTable)
            Press(Control(row.Control));
        EXPECT_EQ(State(), before) << "label: " << label;
    }
    EXPECT_TRUE(viewer.ActionsRun().empty());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(errors.empty());
}

TEST_F(RemoteCommandsTest, SlideShowPairAndRotateButtonsFollowTheCommands)
{
    viewer::SampleViewer& viewer = LinkedViewer();
    EXPECT_EQ(State(), Expected(true, false, true));

    Press(form->StartSlideShowButton);
    EXPECT_EQ(State(), Expected(false, true, true));

    Press(form->StopSlideShowButton);
    EXPECT_EQ(State(), Expected(true, false, false));  // the panel stays on

    // An update from the viewer shows the slide show again; the rotate
    // buttons stay off until the next step.
    viewer.SetResourceText("CurrentPrevNextImageListOkToSent", "a:b:c");
    ASSERT_TRUE(WaitUntil([&] { return form->StopSlideShowButton->isEnabled(); }));
    EXPECT_EQ(State(), Expected(false, true, false));

    Press(form->NextImageButton);
    EXPECT_EQ(State(), Expected(false, true, true));
    Press(form->RotateCWButton);
    EXPECT_EQ(State(), Expected(false, true, true));
    EXPECT_EQ(viewer.ActionsRun(), (std::vector<std::string>{"StartShow", "StopShow", "NextImage", "RotateCW"}));
}

TEST_F(RemoteCommandsTest, ANotRunAnswerIsTreatedLikeSuccess)
{
    viewer::SampleViewer& viewer = LinkedViewer();
    for (const char* action : {"StartShow", "StopShow", "FullScreenView", "MarkImage"})
        viewer.SetActionAnswer(action, false);

    Press(form->StartSlideShowButton);
    Press(form->StopSlideShowButton);
    EXPECT_EQ(State(), Expected(true, false, false));
    Press(form->ToggleFullScreenButton);
    EXPECT_TRUE(form->FullScreenVisible);
    EXPECT_EQ(form->ToggleFullScreenButton->text(), "&Normal View");
    Press(form->MarkImageButton);
    EXPECT_EQ(messages, std::vector<QString>{"Image added to Custom Show List"});
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(viewer.ActionsRun().empty());
}

TEST_F(RemoteCommandsTest, TheSettingsFlagChoosesTheToggleAction)
{
    viewer::SampleViewer& viewer = LinkedViewer();
    form->FullScreenVisible = true;  // as the viewer's settings would set it
    Press(form->ToggleFullScreenButton);
    EXPECT_EQ(viewer.ActionsRun(), std::vector<std::string>{"NormalView"});
    EXPECT_FALSE(form->FullScreenVisible);
    EXPECT_EQ(form->ToggleFullScreenButton->text(), "F&ull Screen View");
}

// Each failure: the message in the error display, the every-way-out changes
// made, what follows the send skipped.
class CommandFailureTest : public RemoteCommandsTest {
protected:
    // Clicks Next, Stop, a rotate button, the toggle and Mark Image, each of
    // which fails with `message`, and checks what each leaves.
    void ExpectEveryShapeToFailWith(const std::string& message)
    {
        const std::pair<const char*, WindowState> clicks[] = {
            {"NextImageButton", Expected(false, true, true)},      // Showing, set before the send, is kept
            {"StopSlideShowButton", Expected(false, true, true)},  // nothing changes
            {"RotateCWButton", Expected(false, true, true)},
            {"ToggleFullScreenButton", Expected(false, true, true)},  // flag and text unchanged
            {"MarkImageButton", Expected(false, true, true)},
        };
        for (const auto& [control, state] : clicks) {
            errors.clear();
            Press(Control(control));
            ASSERT_EQ(errors.size(), 1u) << control;
            EXPECT_EQ(errors[0].toStdString(), message) << control;
            EXPECT_EQ(State(), state) << control;
        }
        EXPECT_TRUE(messages.empty());
    }
};

TEST_F(CommandFailureTest, EmptyRemoteProfileList)
{
    form->ConnectionStatusLabel->setText("Connected");  // as a refresh before the list emptied left it
    ExpectEveryShapeToFailWith("List index out of bounds (0).  TTetheringProfileInfoList is empty");
}

TEST_F(CommandFailureTest, ProfileNotConnected)
{
    viewer::SampleViewer& viewer = StartViewer();
    viewer.SetAcceptConnections(false);
    form->ConnectButton->click();
    ASSERT_TRUE(WaitUntil([&] { return Label() == "Connected"; }));
    form->CheckConnectionTimer->stop();
    ExpectEveryShapeToFailWith("You must connect (TTetheringAppProfile.Connect) to the specified remote profile (" +
                               ViewerProfileId() +
                               ") before you can request a remote action published by that remote profile.");
    EXPECT_TRUE(viewer.ActionsRun().empty());
}

TEST_F(CommandFailureTest, ActionNotPublished)
{
    viewer::SampleViewer& viewer = LinkedViewer();
    for (const char* action : {"NextImage", "StopShow", "RotateCW", "FullScreenView", "MarkImage"})
        viewer.SetActionPublished(action, false);
    errors.clear();
    Press(form->NextImageButton);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].toStdString(),
              "The specified remote action (NextImage) was not found among the actions published by the specified "
              "remote profile (" +
                  ViewerProfileId() + ").");
    EXPECT_EQ(State(), Expected(false, true, true));
    EXPECT_TRUE(viewer.ActionsRun().empty());
}

TEST_F(CommandFailureTest, LinkDropsDuringTheSend)
{
    viewer::SampleViewer& viewer = LinkedViewer();
    const std::string profile = ViewerProfileId();  // the dead link takes it from the list
    viewer.SetReplyDelay(5s);
    std::thread vanish([&] {
        std::this_thread::sleep_for(200ms);
        viewer.VanishWithoutAnnouncing();
    });
    const auto start = std::chrono::steady_clock::now();
    Press(form->RotateCCWButton);
    const auto took = std::chrono::steady_clock::now() - start;
    vanish.join();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].toStdString(), "Connection to profile " + profile + " was lost");
    EXPECT_LT(took, 4s);  // the drop ends the wait, not the viewer's delayed reply
    EXPECT_EQ(State(), Expected(true, false, true));
}

TEST_F(CommandFailureTest, ViewerThatNeverAnswers)
{
    viewer::SampleViewer& viewer = LinkedViewer();
    viewer.SetReplyDelay(60s);  // ended by the viewer's shutdown at the test's end
    Press(form->PreviousImageButton);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].toStdString(), "Profile " + ViewerProfileId() + " did not answer within 10 seconds");
    EXPECT_EQ(State(), Expected(false, true, true));
}

}  // namespace
}  // namespace tavlore::test
