// What an assistive tool does through the controls' accessible actions is a
// click: toggling the check box or a radio button runs its handler once, a
// selected radio button sends again, and pressing a push button clicks it.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>

#include "RemoteTestSupport.h"

namespace tavlore::test {
namespace {

class AccessibleActionsTest : public RemoteFixture {
protected:
    void SetUp() override
    {
        RemoteFixture::SetUp();
        viewer_ = &StartViewer();
        ASSERT_TRUE(ConnectTo(*viewer_));
        form->CheckConnectionTimer->stop();
    }

    // Runs the control's accessible action and waits, within a bound, until
    // the viewer has run `sent` actions in all.
    void DoAction(QAbstractButton* control, const QString& action, std::size_t sent)
    {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr);
        ASSERT_NE(accessible->actionInterface(), nullptr) << control->objectName().toStdString();
        ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(action))
            << control->objectName().toStdString() << " offers no " << action.toStdString();
        accessible->actionInterface()->doAction(action);
        EXPECT_TRUE(WaitUntil([&] { return viewer_->ActionsRun().size() >= sent; }, 5000))
            << control->objectName().toStdString() << ": nothing sent";
        // The viewer's answer to the action (its new lists and settings) has
        // been taken in before anything is checked.
        EXPECT_TRUE(Settle()) << control->objectName().toStdString() << ": the remote's work did not end";
    }

    viewer::SampleViewer* viewer_ = nullptr;
};

TEST_F(AccessibleActionsTest, ToggleIsAClickOnTheCheckBoxAndEachRadioButton)
{
    const QString toggle = QAccessibleActionInterface::toggleAction();
    QAbstractButton* box = form->AutoChangeImageItemCheckBox;
    ASSERT_TRUE(box->isChecked());
    DoAction(box, toggle, 1);
    EXPECT_FALSE(box->isChecked());
    DoAction(box, toggle, 2);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(box)->role(), QAccessible::CheckBox);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name), "Auto Change Image");

    std::vector<std::string> expected{"Auto2", "Auto2"};
    const std::pair<QAbstractButton*, const char*> radios[] = {
        {form->TurnRadioButton, "TurnChangeSet2"},
        {form->RandomRadioButton, "RandomChangeSet2"},
        {form->ShuffleRadioButton, "ShuffleChangeSet2"},
        {form->ReverseRadioButton, "ReverseChangeSet2"},
    };
    for (const auto& [radio, action] : radios) {
        DoAction(radio, toggle, expected.size() + 1);
        expected.push_back(action);
        EXPECT_TRUE(radio->isChecked()) << action;
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(radio)->state().checked) << action;
        EXPECT_EQ(QAccessible::queryAccessibleInterface(radio)->role(), QAccessible::RadioButton);
    }
    EXPECT_FALSE(form->TurnRadioButton->isChecked());  // still one group
    // The selected radio button sends again and stays selected.
    ASSERT_TRUE(form->ReverseRadioButton->isChecked());
    DoAction(form->ReverseRadioButton, toggle, expected.size() + 1);
    expected.push_back("ReverseChangeSet2");
    EXPECT_TRUE(form->ReverseRadioButton->isChecked());
    EXPECT_EQ(viewer_->ActionsRun(), expected);  // each action exactly once
    EXPECT_TRUE(errors.empty());
}

TEST_F(AccessibleActionsTest, PressClicksAPushButton)
{
    DoAction(form->RotateCWButton, QAccessibleActionInterface::pressAction(), 1);
    DoAction(form->NextImageButton, QAccessibleActionInterface::pressAction(), 2);
    EXPECT_EQ(viewer_->ActionsRun(), (std::vector<std::string>{"RotateCW", "NextImage"}));
}

TEST_F(AccessibleActionsTest, ADisabledControlOffersNoToggleAndSendsNothing)
{
    form->AutoChangeImageItemCheckBox->setEnabled(false);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(form->AutoChangeImageItemCheckBox);
    EXPECT_FALSE(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QTest::qWait(100);
    EXPECT_TRUE(viewer_->ActionsRun().empty());
    EXPECT_TRUE(form->AutoChangeImageItemCheckBox->isChecked());
}

}  // namespace
}  // namespace tavlore::test
