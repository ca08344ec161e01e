// Touch on Memo1, driven by touch events from a test touch screen: a drag
// pans the text (kinetic scrolling), a long tap opens the context menu, a
// double tap selects the word under it.

#include <QMenu>
#include <QPlainTextEdit>
#include <QPointingDevice>
#include <QScrollBar>
#include <QScroller>
#include <QTapAndHoldGesture>
#include <QTextBlock>

#include "FormsFixture.h"

namespace {

class MemoGesturesTest : public FormsFixture {
protected:
    void SetUp() override
    {
        FormsFixture::SetUp();
        ShowMainForm();
        memo_ = MainForm->Memo1;
        QStringList lines;
        for (int i = 0; i < 200; ++i)
            lines << QStringLiteral("line%1 alpha beta gamma").arg(i);
        memo_->setPlainText(lines.join('\n'));
    }

    void TearDown() override
    {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        FormsFixture::TearDown();
    }

    QWidget* Viewport() const { return memo_->viewport(); }

    static QPointingDevice* TouchScreen()
    {
        static QPointingDevice* device = QTest::createTouchDevice();
        return device;
    }

    QPlainTextEdit* memo_ = nullptr;
};

TEST_F(MemoGesturesTest, ADragPansTheTextKinetically)
{
    EXPECT_TRUE(QScroller::hasScroller(Viewport()));
    ASSERT_NE(QScroller::grabbedGesture(Viewport()), Qt::GestureType(0)) << "no pan gesture on the viewport";
    QScrollBar* bar = memo_->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    ASSERT_GT(bar->maximum(), 0);
    // An upward flick.
    QPoint at(200, 200);
    QTest::touchEvent(Viewport(), TouchScreen()).press(0, at, Viewport());
    for (int step = 0; step < 10; ++step) {
        QTest::qWait(10);
        at.ry() -= 15;
        QTest::touchEvent(Viewport(), TouchScreen()).move(0, at, Viewport());
    }
    QTest::touchEvent(Viewport(), TouchScreen()).release(0, at, Viewport());
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }, 3000)) << "the text did not move";
    // It keeps going a little after the finger left (kinetic), then stops.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QScroller::scroller(Viewport())->state() == QScroller::Inactive; }, 5000));
    EXPECT_GT(bar->value(), 0);
}

TEST_F(MemoGesturesTest, ALongTapOpensTheContextMenu)
{
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
    const QPoint at(60, 30);
    QTest::touchEvent(Viewport(), TouchScreen()).press(0, at, Viewport());
    const bool opened = QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
                                        QTapAndHoldGesture::timeout() + 3000);
    QTest::touchEvent(Viewport(), TouchScreen()).release(0, at, Viewport());
    ASSERT_TRUE(opened) << "no context menu after a long tap";
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    bool canCopy = false;
    for (QAction* action : menu->actions())
        canCopy = canCopy || action->objectName() == QLatin1String("edit-copy");
    EXPECT_TRUE(canCopy) << "not the text box's own menu";
    EXPECT_TRUE(memo_->isReadOnly());
}

TEST_F(MemoGesturesTest, ADoubleTapSelectsTheWordUnderIt)
{
    const QRect first = memo_->cursorRect(QTextCursor(memo_->document()->findBlockByNumber(0)));
    const QPoint at(first.left() + 12, first.center().y());  // inside "line0"
    for (int tap = 0; tap < 2; ++tap) {
        QTest::touchEvent(Viewport(), TouchScreen()).press(0, at, Viewport());
        QTest::touchEvent(Viewport(), TouchScreen()).release(0, at, Viewport());
        QTest::qWait(30);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return memo_->textCursor().selectedText() == "line0"; }, 2000))
        << "selected: '" << memo_->textCursor().selectedText().toStdString() << "'";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

}  // namespace
