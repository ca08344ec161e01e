// The remote commands against a sample viewer in the same process: each
// command control sends its action while the label reads "Connected", with
// its button changes, and every failure reaches the error display with the
// command group enabled again.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <memory>
#include <set>
#include <thread>

#include "EnabledChangeRecorder.h"
#include "RemoteTestSupport.h"
#include "ViewerContract.h"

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

    std::string ViewerProfileId() const
    {
        return form->Controller->TetheringManager1->RemoteProfiles()[0].ProfileIdentifier;
    }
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
    ASSERT_TRUE(form->ReverseRadioButton->isChecked());  // the second click is on the selected button
    for (const char* control : {"ReverseRadioButton", "AutoChangeImageItemCheckBox", "ToggleFullScreenButton"})
        Click(control);
    EXPECT_TRUE(form->ReverseRadioButton->isChecked());
    expected.insert(expected.end(), {"ReverseChangeSet2", "Auto2", "NormalView"});
    EXPECT_EQ(viewer.ActionsRun(), expected);
    // Between them the controls send every action of the viewer contract.
    const std::set<std::string> sent(expected.begin(), expected.end());
    for (contract::Action action : contract::kActions)
        EXPECT_TRUE(sent.contains(contract::NameOf(action))) << contract::NameOf(action);
    EXPECT_EQ(messages, std::vector<QString>{"Image added to Custom Show List"});
    EXPECT_TRUE(errors.empty());
}

TEST_F(RemoteCommandsTest, WithoutTheExactConnectedLabelNothingIsSentOrChanged)
{
    viewer::SampleViewer& viewer = LinkedViewer();
    for (const char* label : {"Disconnected", "connected", "Connected ", ""}) {
        form->ConnectionStatusLabel->setText(label);
        for (const Row& row : kCommandTable) {
            // Enabled, so that the click reaches the handler (Stop included).
            Control(row.Control)->setEnabled(true);
            ASSERT_TRUE(Control(row.Control)->isEnabled()) << row.Control;
            const WindowState before = State();
            Press(Control(row.Control));
            EXPECT_EQ(State(), before) << "label: " << label << ", control: " << row.Control;
        }
    }
    EXPECT_TRUE(viewer.ActionsRun().empty());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(errors.empty());
}

TEST_F(RemoteCommandsTest, SlideShowPairAndRotateButtonsFollowTheCommands)
{
    viewer::SampleViewer& viewer = LinkedViewer();
    // The image list that the viewer sends with the subscription shows the
    // slide show.
    EXPECT_EQ(State(), Expected(false, true, true));

    Press(form->StopSlideShowButton);
    EXPECT_EQ(State(), Expected(true, false, false));  // the panel stays on

    Press(form->StartSlideShowButton);
    EXPECT_EQ(State(), Expected(false, true, true));

    Press(form->StopSlideShowButton);
    EXPECT_EQ(State(), Expected(true, false, false));

    // An update from the viewer shows the slide show again; the rotate
    // buttons stay off until the next step.
    viewer.SetResourceText("CurrentPrevNextImageListOkToSent", "a:b:c");
    ASSERT_TRUE(WaitUntil([&] { return form->StopSlideShowButton->isEnabled(); }));
    EXPECT_EQ(State(), Expected(false, true, false));

    Press(form->NextImageButton);
    EXPECT_EQ(State(), Expected(false, true, true));
    Press(form->RotateCWButton);
    EXPECT_EQ(State(), Expected(false, true, true));
    EXPECT_EQ(viewer.ActionsRun(),
              (std::vector<std::string>{"StopShow", "StartShow", "StopShow", "NextImage", "RotateCW"}));
}

TEST_F(RemoteCommandsTest, ANotRunAnswerIsTreatedLikeSuccess)
{
    auto notRun = std::make_shared<EnabledChangeRecorder>(std::initializer_list<QWidget*>{});
    viewer::SampleViewer& viewer = LinkedViewer([notRun](viewer::ViewerOptions& options) {
        options.Log = [notRun](const std::string& line) {
            if (line.starts_with("not-run "))
                notRun->Note(line);
        };
    });
    for (const char* action : {"StartShow", "StopShow", "FullScreenView", "MarkImage"})
        viewer.SetActionAnswer(action, false);

    Click("StartSlideShowButton");  // from Stopped: the first list showed the slide show
    Press(form->StopSlideShowButton);
    EXPECT_EQ(State(), Expected(true, false, false));
    Press(form->ToggleFullScreenButton);
    EXPECT_TRUE(form->FullScreenVisible);
    EXPECT_EQ(form->ToggleFullScreenButton->text(), "&Normal View");
    Press(form->MarkImageButton);
    EXPECT_EQ(messages, std::vector<QString>{"Image added to Custom Show List"});
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(viewer.ActionsRun().empty());
    // Each request reached the viewer, which answered it as not run.
    EXPECT_TRUE(WaitUntil([&] { return notRun->Lines().size() >= 4; }, 5000));
    EXPECT_EQ(notRun->Lines(), (std::vector<std::string>{"not-run StartShow", "not-run StopShow",
                                                         "not-run FullScreenView", "not-run MarkImage"}));
}

// The enabled-state changes of the command group and the slide-show pair,
// in order, with the moment the viewer ran the action. The steps set the
// panel off, then the three rotate buttons, then Start off and Stop on; after
// the send, the panel and the three rotate buttons on again. A button inside
// the disabled panel shows its own change only when the panel comes back,
// and a child's change comes before its parent's.
TEST_F(RemoteCommandsTest, TheCommandGroupIsOffWhileTheViewerRunsTheActionAndOnAgainInOrder)
{
    auto recorder = std::make_shared<EnabledChangeRecorder>(std::initializer_list<QWidget*>{
        form->ImageControlPanel, form->RotateCWButton, form->RotateCCWButton, form->RotateBackToOriginalButton,
        form->StartSlideShowButton, form->StopSlideShowButton});
    viewer::SampleViewer& viewer = LinkedViewer([recorder](viewer::ViewerOptions& options) {
        options.Log = [recorder](const std::string& line) {
            if (line.starts_with("action ") || line.starts_with("not-run "))
                recorder->Note("viewer " + line);
        };
    });
    SetErrorDisplayForTests([this, recorder](const QString& message) {
        errors.push_back(message);
        recorder->Note("error shown");
    });
    // Waits, within a bound, for the command's last change (the command may
    // complete after the click returns).
    auto recorded = [&](const std::vector<std::string>& expected) {
        WaitUntil([&] { return recorder->Lines().size() >= expected.size(); }, 5000);
        return recorder->Lines();
    };

    // From the start state, Stopped (the viewer's first list, which came
    // with the subscription, showed the slide show), and only Next's changes.
    form->StartSlideShowButton->setEnabled(true);
    form->StopSlideShowButton->setEnabled(false);
    recorder->Clear();

    const std::vector<std::string> next = {
        "StartSlideShowButton off",  // with the panel
        "ImageControlPanel off",    "RotateCWButton off", "RotateCCWButton off", "RotateBackToOriginalButton off",
        "viewer action NextImage",
        "StopSlideShowButton on",  // set on during the send, shown with the panel
        "ImageControlPanel on",     "RotateCWButton on",  "RotateCCWButton on",  "RotateBackToOriginalButton on",
    };
    Press(form->NextImageButton);
    EXPECT_EQ(recorded(next), next);

    recorder->Clear();
    viewer.SetActionPublished("RotateCW", false);
    const std::vector<std::string> failedRotate = {
        "StopSlideShowButton off",  // with the panel
        "ImageControlPanel off",
        "RotateCWButton off",
        "RotateCCWButton off",
        "RotateBackToOriginalButton off",
        "StopSlideShowButton on",
        "ImageControlPanel on",
        "RotateCWButton on",
        "RotateCCWButton on",
        "RotateBackToOriginalButton on",
        "error shown",  // after the group is on again
    };
    Press(form->RotateCWButton);
    EXPECT_EQ(recorded(failedRotate), failedRotate);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(viewer.ActionsRun(), std::vector<std::string>{"NextImage"});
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
    EXPECT_EQ(errors[0].toStdString(), "The connection to the viewer \"" + viewer.Manager().Name() + "\" was lost.");
    EXPECT_LT(took, 4s);                              // the drop ends the wait, not the viewer's delayed reply
    EXPECT_EQ(State(), Expected(false, true, true));  // as the linked viewer's list left it
}

TEST_F(CommandFailureTest, ViewerThatNeverAnswers)
{
    viewer::SampleViewer& viewer = LinkedViewer();
    viewer.SetReplyDelay(60s);  // ended by the viewer's shutdown at the test's end
    // The framework's limit, 10 s, shortened by the tests' time scale.
    EXPECT_EQ(form->Controller->TetheringManager1->RequestTimeLimit(), 1s);
    Press(form->PreviousImageButton);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].toStdString(),
              "The viewer \"" + viewer.Manager().Name() + "\" did not answer within 1 second.");
    EXPECT_EQ(State(), Expected(false, true, true));
}

}  // namespace
}  // namespace tavlore::test
