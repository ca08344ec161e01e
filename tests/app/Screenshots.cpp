// Takes screenshots of the main window and the About window on a real
// display (run under xvfb-run) and writes them to the folder given as the
// only argument: main-window.png and about-window.png. Exits non-zero when a
// picture cannot be taken or written.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "About.h"
#include "Main.h"
#include "Startup.h"

namespace {

// Lets the windows map and paint before a picture is taken.
void Settle()
{
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 25);
        QThread::msleep(10);
    }
}

bool Save(QWidget* window, const QString& path)
{
    // The window's frame is included when a window manager draws one.
    const QRect area = window->frameGeometry();
    const QPixmap picture = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    if (picture.isNull() || !picture.save(path)) {
        std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("screenshots: wrote %s (%dx%d)\n", qPrintable(path), picture.width(), picture.height());
    return true;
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
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "screenshots: cannot create %s\n", argv[1]);
        return 1;
    }
    CreateForms();
    MainForm->show();
    Settle();
    bool ok = Save(MainForm, folder.filePath(QStringLiteral("main-window.png")));

    // The About window runs modally: take its picture from inside the loop.
    QTimer::singleShot(0, [&] {
        Settle();
        ok = Save(AboutForm, folder.filePath(QStringLiteral("about-window.png"))) && ok;
        AboutForm->accept();
    });
    MainForm->HelpAbout->trigger();
    DestroyForms();
    return ok ? 0 : 1;
}
