// Touch on Memo1: a drag from a test touch screen pans the text (kinetic
// scrolling); a long tap opens the context menu and a double tap selects the
// word under it. Qt's tap gestures are not recognised from test touch events
// on the offscreen platform, so those two are driven through the handlers
// that the recognised gestures call.

#include <QMenu>
#include <QPlainTextEdit>
#include <QPointingDevice>
#include <QScrollBar>
#include <QScroller>
#include <QTextBlock>

#include "FormsFixture.h"
#include "MemoGestures.h"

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
    MemoGestures* Gestures() const { return memo_->findChild<MemoGestures*>(); }
    QPoint Global(QPoint inViewport) const { return Viewport()->mapToGlobal(inViewport); }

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
    ASSERT_NE(Gestures(), nullptr);
    EXPECT_TRUE(memo_->testAttribute(Qt::WA_AcceptTouchEvents));
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
    Gestures()->LongTapped(Global(QPoint(60, 30)));
    const bool opened =
        QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 3000);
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
    ASSERT_NE(Gestures(), nullptr);
    // Inside the first word of a line.
    const auto wordOfLine = [&](int line) {
        const QRect start = memo_->cursorRect(QTextCursor(memo_->document()->findBlockByNumber(line)));
        return Global(QPoint(start.left() + 12, start.center().y()));
    };
    const QPoint at = wordOfLine(0);
    Gestures()->Tapped(at);
    EXPECT_FALSE(memo_->textCursor().hasSelection()) << "one tap selects nothing";
    Gestures()->Tapped(wordOfLine(5));  // far from the first: a first tap again
    EXPECT_FALSE(memo_->textCursor().hasSelection());
    Gestures()->Tapped(wordOfLine(5));
    EXPECT_EQ(memo_->textCursor().selectedText(), "line5");
    Gestures()->Tapped(at);
    Gestures()->Tapped(at + QPoint(2, 1));
    EXPECT_EQ(memo_->textCursor().selectedText(), "line0");
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

}  // namespace
