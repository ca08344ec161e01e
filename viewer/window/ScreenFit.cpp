#include "ScreenFit.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace viewer {

namespace {

// Room for the frame, which is unknown until a window manager has put one
// around the window: a title bar and thin borders.
constexpr QSize kFrameAllowance(16, 48);

}  // namespace

void FitOnScreen(QWidget& window)
{
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = window.screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize room = (available.size() - kFrameAllowance).expandedTo(window.minimumSize());
    window.resize(window.size().boundedTo(room));
    const QSize framed = window.size() + kFrameAllowance;
    // A top-level window's position is its frame's.
    window.move(available.x() + std::max(0, (available.width() - framed.width()) / 2),
                available.y() + std::max(0, (available.height() - framed.height()) / 2));
}

}  // namespace viewer
