// The main window on a screen too small for its designed size (run under
// xvfb-run on 1920 by 1080 pixels with QT_SCALE_FACTOR=2, which leaves 960
// by 540): it opens inside the screen's available area, its title bar's
// corner included; its content keeps the designed width and scrolls
// sideways, so that the Connect button at its right edge can be scrolled
// into view. Writes main-window-scale2.png to the folder given as the only
// argument; exits non-zero when the window does not fit or cannot scroll.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <cstdio>

#include "Main.h"
#include "Startup.h"

namespace {

void Settle()
{
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 25);
        QThread::msleep(10);
    }
}

bool Fail(const char* what)
{
    std::fprintf(stderr, "screen fit: %s\n", what);
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.path()))
        return 1;
    CreateForms();
    MainForm->show();
    Settle();

    bool ok = true;
    const QRect room = MainForm->screen()->availableGeometry();
    const QRect frame = MainForm->frameGeometry();
    std::printf("screen fit: available %dx%d at (%d,%d), window %dx%d at (%d,%d)\n", room.width(), room.height(),
                room.x(), room.y(), frame.width(), frame.height(), frame.x(), frame.y());
    if (room.width() >= TMainForm::MinimumWindowSize.width())
        ok = Fail("the screen has room for the designed size: run with QT_SCALE_FACTOR=2 on 1920x1080");
    if (!room.contains(frame))
        ok = Fail("the window does not lie inside the screen's available area");

    // Known opaque to Qt, as on a screen with room: a pressed button repaints
    // without the window behind the panel.
    if (!MainForm->ImageControlPanel->autoFillBackground())
        ok = Fail("the command panel no longer fills itself once the content scrolls");

    auto* area = MainForm->findChild<QScrollArea*>(QStringLiteral("MainScrollArea"));
    if (area == nullptr || area->horizontalScrollBar()->maximum() <= 0) {
        ok = Fail("the content does not scroll");
    } else {
        QPixmap picture = MainForm->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        const QString path = folder.filePath(QStringLiteral("main-window-scale2.png"));
        if (!picture.save(path))
            ok = Fail("cannot write the screenshot");
        area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
        Settle();
        const QRect connect(MainForm->ConnectButton->mapTo(area->viewport(), QPoint(0, 0)),
                            MainForm->ConnectButton->size());
        if (!area->viewport()->rect().contains(connect))
            ok = Fail("the Connect button cannot be scrolled into view");
        picture = MainForm->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        if (!picture.save(folder.filePath(QStringLiteral("main-window-scale2-scrolled.png"))))
            ok = Fail("cannot write the screenshot");
    }
    DestroyForms();
    return ok ? 0 : 1;
}
