// The command group's look while a command waits for its reply: off at once
// (a click does nothing, the accessibility bus reads it disabled), greyed
// only when it stays off past the delay; what changed meanwhile is painted
// when the group settles.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <map>
#include <memory>

#include "DeferredDisabledLook.h"

namespace {

// The enabled state each watched widget was painted in, in order.
class PaintLog : public QObject {
public:
    std::map<QObject*, std::vector<bool>> Paints;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            Paints[object].push_back(static_cast<QWidget*>(object)->isEnabled());
        return false;
    }
};

class DeferredDisabledLookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_ = std::make_unique<QWidget>();
        window_->setStyleSheet("QPushButton { background: #2060a0; } QPushButton:disabled { color: gray; }");
        auto* layout = new QVBoxLayout(window_.get());
        panel_ = new QWidget;
        auto* panelLayout = new QVBoxLayout(panel_);
        next_ = new QPushButton("Next");
        start_ = new QPushButton("Start");
        // A focused control that goes off loses its focus, which repaints
        // it: the focus keeper's business, not the look's.
        for (QPushButton* button : {next_, start_})
            button->setFocusPolicy(Qt::NoFocus);
        panelLayout->addWidget(next_);
        panelLayout->addWidget(start_);
        layout->addWidget(panel_);
        look_.Watch(panel_);
        for (QWidget* widget : {panel_, static_cast<QWidget*>(next_), static_cast<QWidget*>(start_)})
            widget->installEventFilter(&log_);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        // Until the window stopped painting.
        for (int i = 0; i < 40; ++i) {
            log_.Paints.clear();
            QTest::qWait(30);
            if (log_.Paints.empty())
                break;
        }
    }

    // What a command does around its request.
    void GroupOff()
    {
        look_.Defer();
        panel_->setEnabled(false);
    }
    void GroupOn()
    {
        panel_->setEnabled(true);
        look_.Settle();
    }

    std::unique_ptr<QWidget> window_;
    QWidget* panel_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* start_ = nullptr;
    DeferredDisabledLook look_;
    PaintLog log_;
};

TEST_F(DeferredDisabledLookTest, FastReplyPaintsNothing)
{
    GroupOff();
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(next_)->state().disabled);
    QTest::qWait(30);
    GroupOn();
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(next_)->state().disabled);
    QTest::qWait(DeferredDisabledLook::kDelay.count() + 50);
    EXPECT_TRUE(log_.Paints.empty()) << "a reply within the delay repainted the group";
}

TEST_F(DeferredDisabledLookTest, GroupTakesNoInputWhileOffAndIsPaintedAsItIsOnceBack)
{
    QSignalSpy clicks(next_, &QPushButton::clicked);
    GroupOff();
    QTest::mouseClick(next_, Qt::LeftButton);
    QTest::keyClick(next_, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 0);
    GroupOn();
    // Whatever was painted meanwhile (the pointer's hover) shows the group on.
    QTest::qWait(30);
    for (const auto& [widget, paints] : log_.Paints)
        EXPECT_TRUE(paints.back()) << widget->metaObject()->className() << " left greyed";
    QTest::mouseClick(next_, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(DeferredDisabledLookTest, SlowReplyGreysTheGroupAfterTheDelayAndRestoresIt)
{
    GroupOff();
    QTest::qWait(30);
    EXPECT_TRUE(log_.Paints.empty());
    QTRY_VERIFY_WITH_TIMEOUT(!log_.Paints[next_].empty(), 2000);
    EXPECT_EQ(log_.Paints[next_].back(), false) << "the greyed look";
    GroupOn();
    QTRY_VERIFY_WITH_TIMEOUT(log_.Paints[next_].back(), 2000);
}

TEST_F(DeferredDisabledLookTest, ControlThatStaysOffIsGreyedWhenTheGroupSettles)
{
    // As a step of the slide show switches Start off under the group.
    GroupOff();
    start_->setEnabled(false);
    GroupOn();
    QTRY_VERIFY_WITH_TIMEOUT(!log_.Paints[start_].empty(), 2000);
    EXPECT_EQ(log_.Paints[start_].back(), false);
    QTest::qWait(DeferredDisabledLook::kDelay.count() + 50);
    EXPECT_TRUE(log_.Paints[next_].empty()) << "a control back as it was painted was painted again";
}

}  // namespace
