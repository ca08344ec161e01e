// Takes screenshots of the viewer window on a real display (run under
// xvfb-run on a 1920x1080 screen) and writes them to the folder given as the
// first argument:
//   viewer-no-pictures.png      a folder without pictures: its line clear of
//                               the pairing band
//   viewer-code-not-stored.png  the band saying why the code serves this run alone
//   viewer-message-box.png      an error's message box over the window
// With "scale-2" as the second argument it runs at QT_SCALE_FACTOR=2 and
// writes viewer-scale-2.png instead. Every window must lie inside the
// screen's available area. Exits non-zero when a picture cannot be taken or
// written, or a window lies outside.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <stdexcept>

#include "HandlerGuard.h"
#include "ScreenFit.h"
#include "TetherTestSupport.h"
#include "ViewerWindow.h"

namespace {

// Lets the windows map and paint before a picture is taken.
void Settle()
{
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 25);
        QThread::msleep(10);
    }
}

bool Inside(const QWidget& window)
{
    const QRect available = window.screen()->availableGeometry();
    if (available.contains(window.frameGeometry()))
        return true;
    const QRect frame = window.frameGeometry();
    std::fprintf(stderr, "screenshots: %s at %d,%d %dx%d is not inside the screen's %dx%d\n",
                 qPrintable(window.windowTitle()), frame.x(), frame.y(), frame.width(), frame.height(),
                 available.width(), available.height());
    return false;
}

// Saves the screen's `area` (logical pixels) to `path`.
bool Save(const QRect& area, const QString& path)
{
    const QPixmap picture =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    if (picture.isNull() || !picture.save(path)) {
        std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("screenshots: wrote %s (%dx%d)\n", qPrintable(path), picture.width(), picture.height());
    return true;
}

// A viewer window named "Living room" with the code ABCDE-FGHJK, placed as
// the program places it; not started (no network).
std::unique_ptr<viewer::ViewerWindow> Open(const viewer::PictureSet& pictures)
{
    viewer::ViewerOptions options;
    options.Settings = tavlore::test::IsolatedSettings(0.1, "ABCDEFGHJK");
    options.Name = "Living room";
    options.Log = [](const std::string&) {};
    auto window = std::make_unique<viewer::ViewerWindow>(options, pictures);
    viewer::FitOnScreen(*window);
    window->show();
    Settle();
    return window;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool scale2 = argc == 3 && QByteArray(argv[2]) == "scale-2";
    if (argc != 2 && !scale2) {
        std::fprintf(stderr, "usage: %s <output folder> [scale-2]\n", argv[0]);
        return 2;
    }
    if (scale2)
        qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "screenshots: cannot create %s\n", argv[1]);
        return 1;
    }
    if (scale2) {
        const auto window = Open(viewer::DemoPictures());
        return Inside(*window) && Save(window->frameGeometry(), folder.filePath("viewer-scale-2.png")) ? 0 : 1;
    }

    const QTemporaryDir empty;
    bool ok = true;
    {
        const auto window = Open(viewer::PicturesOfFolder(empty.path()));
        ok = Inside(*window) && Save(window->frameGeometry(), folder.filePath("viewer-no-pictures.png"));
    }
    const auto window = Open(viewer::DemoPictures());
    window->SetCodeNotStored(
        QStringLiteral("No place for the Tavlore settings file: set HOME, XDG_CONFIG_HOME or TETHER_CONFIG"));
    Settle();
    ok = Save(window->frameGeometry(), folder.filePath("viewer-code-not-stored.png")) && ok;

    // The box runs modally: take its picture from inside its loop.
    QTimer::singleShot(0, [&] {
        Settle();
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ok = box && Save(window->frameGeometry() | box->frameGeometry(), folder.filePath("viewer-message-box.png")) &&
             ok;
        if (box)
            box->accept();
    });
    RunGuarded([] { throw std::runtime_error("The folder /home/ann/Pictures cannot be read: Permission denied"); });
    return ok ? 0 : 1;
}
