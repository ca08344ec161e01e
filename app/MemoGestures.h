#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>

class QPlainTextEdit;

// Touch on a read-only text box: a pan scrolls it kinetically (QScroller on
// its viewport), a long tap (Qt's tap-and-hold gesture) opens its context
// menu where the finger rests, and a double tap (two tap gestures within the
// double-click time, close together) selects the word under it. Owned by the
// text box.
class MemoGestures : public QObject {
    Q_OBJECT
public:
    explicit MemoGestures(QPlainTextEdit* memo);

    // What the recognised gestures do, at a point in screen coordinates.
    void LongTapped(QPoint global);
    void Tapped(QPoint global);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* memo_;
    QElapsedTimer lastTap_;
    QPoint lastTapAt_;
};
