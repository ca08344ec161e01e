#include "MemoGestures.h"

#include <QApplication>
#include <QElapsedTimer>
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

class TouchGestures : public QObject {
public:
    explicit TouchGestures(QPlainTextEdit* memo) : QObject(memo), memo_(memo)
    {
        QWidget* viewport = memo->viewport();
        QScroller::grabGesture(viewport, QScroller::TouchGesture);
        viewport->grabGesture(Qt::TapAndHoldGesture);
        viewport->grabGesture(Qt::TapGesture);
        viewport->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Gesture)
            return false;
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* hold = static_cast<QTapAndHoldGesture*>(gestures->gesture(Qt::TapAndHoldGesture));
            hold && hold->state() == Qt::GestureFinished)
            OpenContextMenu(hold->hotSpot().toPoint());
        if (auto* tap = static_cast<QTapGesture*>(gestures->gesture(Qt::TapGesture));
            tap && tap->state() == Qt::GestureFinished)
            Tapped(tap->hotSpot().toPoint());
        return false;
    }

private:
    void OpenContextMenu(QPoint global)
    {
        QMenu* menu = memo_->createStandardContextMenu(memo_->viewport()->mapFromGlobal(global));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(global);
    }

    // The second of two taps in the same place within the double-click time
    // selects the word under it.
    void Tapped(QPoint global)
    {
        const bool second = lastTap_.isValid() &&
                            lastTap_.elapsed() <= QApplication::styleHints()->mouseDoubleClickInterval() &&
                            (global - lastTapAt_).manhattanLength() <= kDoubleTapDistance;
        if (!second) {
            lastTap_.start();
            lastTapAt_ = global;
            return;
        }
        lastTap_.invalidate();
        QTextCursor cursor = memo_->cursorForPosition(memo_->viewport()->mapFromGlobal(global));
        cursor.select(QTextCursor::WordUnderCursor);
        memo_->setTextCursor(cursor);
    }

    QPlainTextEdit* memo_;
    QElapsedTimer lastTap_;
    QPoint lastTapAt_;
};

}  // namespace

void EnableTouchGestures(QPlainTextEdit* memo)
{
    new TouchGestures(memo);
}
