// The keyboard focus while commands switch their controls off and on again,
// against a sample viewer that holds its replies back: the focus comes back
// to the control that had it, or to its counterpart where that control stays
// off (Start and Stop), and never lands on another control meanwhile; a
// mouse click moves it nowhere.

#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>

#include "RemoteTestSupport.h"

namespace tavlore::test {
namespace {

using namespace std::chrono_literals;

class FocusTest : public RemoteFixture {
protected:
    QString Focused() const
    {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QStringLiteral("nothing");
    }

    // Presses Space on the focused control; while the viewer holds its reply
    // the focus is on no other control; once the command ended, returns
    // where the focus is.
    QString SpaceOn(QAbstractButton* control)
    {
        control->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(Focused(), control->objectName());
        QTest::keyClick(control, Qt::Key_Space);
        const QString during = Focused();
        EXPECT_TRUE(during == "nothing" || during == control->objectName())
            << "the focus went to " << during.toStdString() << " during the command";
        EXPECT_TRUE(Settle());
        return Focused();
    }
};

TEST_F(FocusTest, TheFocusComesBackToTheControlOrItsCounterpart)
{
    viewer::SampleViewer& viewer = LinkedViewer();
    ActivateWindow();
    viewer.SetReplyDelay(300ms);
    struct Row {
        const char* Control;
        bool Showing;       // the slide show before the key
        const char* After;  // where the focus is when the command ended
        const char* Action;
    };
    const Row rows[] = {
        {"NextImageButton", false, "NextImageButton", "NextImage"},
        {"PreviousImageButton", true, "PreviousImageButton", "PreviousImage"},
        {"RotateCWButton", true, "RotateCWButton", "RotateCW"},
        {"StartSlideShowButton", false, "StopSlideShowButton", "StartShow"},  // Start is off now
        {"StopSlideShowButton", true, "StartSlideShowButton", "StopShow"},    // Stop is off now
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Control);
        form->SetRotateButtonsEnabled(true);
        form->SetSlideShowShowing(row.Showing);
        const std::size_t before = viewer.ActionsRun().size();
        EXPECT_EQ(SpaceOn(Control(row.Control)), QString(row.After));
        ASSERT_EQ(viewer.ActionsRun().size(), before + 1);
        EXPECT_EQ(viewer.ActionsRun().back(), row.Action);
    }

    // After Stop, a second Space presses Start, not "Auto Change Image".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(viewer.ActionsRun().back(), "StartShow");
    EXPECT_TRUE(form->AutoChangeImageItemCheckBox->isChecked());
    // And Tab goes on from there, in reading order.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(Focused(), "NextImageButton");
}

TEST_F(FocusTest, AMouseClickMovesTheFocusNowhere)
{
    viewer::SampleViewer& viewer = LinkedViewer();
    ActivateWindow();
    viewer.SetReplyDelay(200ms);
    form->MarkImageButton->setFocus(Qt::TabFocusReason);
    form->SetSlideShowShowing(true);
    for (QAbstractButton* button : {static_cast<QAbstractButton*>(form->NextImageButton),
                                    static_cast<QAbstractButton*>(form->StopSlideShowButton)}) {
        SCOPED_TRACE(button->objectName().toStdString());
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Focused(), "MarkImageButton");
    }
    EXPECT_EQ(viewer.ActionsRun(), (std::vector<std::string>{"NextImage", "StopShow"}));
}

}  // namespace
}  // namespace tavlore::test
