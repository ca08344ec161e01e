/*
 * Filters the text box's gesture events and turns finished taps into a context menu or a word
 * selection, while panning is left entirely to the scroller. Double taps are recognised here from
 * the time and place of the previous tap, which is the only state kept between events.
 */
#include "MemoGestures.h"

#include <QApplication>
#include <QGestureEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScroller>
#include <QStyleHints>
#include <QTapAndHoldGesture>
#include <QTapGesture>

namespace {

// Two taps closer than this, in pixels, count as one place.
constexpr int kDoubleTapDistance = 40;

}  // namespace

MemoGestures::MemoGestures(QPlainTextEdit* memo) : QObject(memo), memo_(memo)
{
    QScroller::grabGesture(memo->viewport(), QScroller::TouchGesture);
    memo->setAttribute(Qt::WA_AcceptTouchEvents);
    memo->grabGesture(Qt::TapAndHoldGesture);
    memo->grabGesture(Qt::TapGesture);
    memo->installEventFilter(this);
}

bool MemoGestures::eventFilter(QObject*, QEvent* event)
{
    if (event->type() != QEvent::Gesture)
        return false;
    auto* gestures = static_cast<QGestureEvent*>(event);
    if (QGesture* hold = gestures->gesture(Qt::TapAndHoldGesture); hold && hold->state() == Qt::GestureFinished)
        LongTapped(hold->hotSpot().toPoint());
    if (QGesture* tap = gestures->gesture(Qt::TapGesture); tap && tap->state() == Qt::GestureFinished)
        Tapped(tap->hotSpot().toPoint());
    // Never consumes the event, so the text box still gets it.
    return false;
}

void MemoGestures::LongTapped(QPoint global)
{
    QMenu* menu = memo_->createStandardContextMenu(memo_->viewport()->mapFromGlobal(global));
    // popup() returns at once and the caller owns the menu, so it deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(global);
}

void MemoGestures::Tapped(QPoint global)
{
    // Distance is horizontal plus vertical: 25 right and 10 down is 35 and counts, 25 and 20 is 45
    // and starts a new pair.
    const bool second = lastTap_.isValid() &&
                        lastTap_.elapsed() <= QApplication::styleHints()->mouseDoubleClickInterval() &&
                        (global - lastTapAt_).manhattanLength() <= kDoubleTapDistance;
    if (!second) {
        lastTap_.start();
        lastTapAt_ = global;
        return;
    }
    // Ends the pair, so a quick third tap counts as a first one again.
    lastTap_.invalidate();
    QTextCursor cursor = memo_->cursorForPosition(memo_->viewport()->mapFromGlobal(global));
    cursor.select(QTextCursor::WordUnderCursor);
    memo_->setTextCursor(cursor);
}
