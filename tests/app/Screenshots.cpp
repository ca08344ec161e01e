// Takes screenshots of the main window and the About window on a real
// display (run under xvfb-run) and writes them to the folder given as the
// only argument: main-window.png, main-window-stopped.png (the rotate buttons
// off, as after Stop) and about-window.png. Each file is read back
// and checked: the window's size and a few sampled colours of the look.
// Exits non-zero when a picture cannot be taken or written, or is wrong.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

// A point in window coordinates (frame excluded) and the colour it shows.
struct Sample {
    QPoint Point;
    QColor Colour;
};

const QColor kWindowGrey(0x2E, 0x3B, 0x42);
const QColor kPanelGrey(0x37, 0x47, 0x4F);
const QColor kButtonGrey(0x45, 0x5A, 0x64);

bool Near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4 &&
           std::abs(a.blue() - b.blue()) <= 4;
}

// Reads the written picture back: its size is the window's with its frame,
// and every sample shows its colour.
bool Check(QWidget* window, const QString& path, const std::vector<Sample>& samples)
{
    const QImage picture(path);
    const QRect frame = window->frameGeometry();
    if (picture.size() != frame.size()) {
        std::fprintf(stderr, "screenshots: %s is %dx%d, the window %dx%d\n", qPrintable(path), picture.width(),
                     picture.height(), frame.width(), frame.height());
        return false;
    }
    const QPoint inside = window->geometry().topLeft() - frame.topLeft();
    bool ok = true;
    for (const Sample& sample : samples) {
        const QColor seen = picture.pixelColor(sample.Point + inside);
        if (!Near(seen, sample.Colour)) {
            std::fprintf(stderr, "screenshots: %s at (%d,%d) shows %s, not %s\n", qPrintable(path), sample.Point.x(),
                         sample.Point.y(), qPrintable(seen.name()), qPrintable(sample.Colour.name()));
            ok = false;
        }
    }
    return ok;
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
    const QString mainPath = folder.filePath(QStringLiteral("main-window.png"));
    // The band between the options box and the button row shows the window's
    // grey; the options panel its own fill.
    const int top = MainForm->centralWidget()->y() + 46;
    bool ok = Save(MainForm, mainPath) && Check(MainForm, mainPath,
                                                {{{620, top + 390}, kWindowGrey},
                                                 {{980, top + 395}, kWindowGrey},
                                                 {{320, top + 245}, kPanelGrey},
                                                 {{980, top + 250}, kPanelGrey}});

    // After Stop the rotate buttons are off: they show the disabled look, the
    // other buttons of the row keep theirs.
    for (QWidget* rotate : {MainForm->RotateCWButton, MainForm->RotateCCWButton, MainForm->RotateBackToOriginalButton})
        rotate->setEnabled(false);
    Settle();
    const QString stoppedPath = folder.filePath(QStringLiteral("main-window-stopped.png"));
    const auto inWindow = [](QWidget* button) { return button->mapTo(MainForm, QPoint(6, button->height() / 2)); };
    ok =
        Save(MainForm, stoppedPath) &&
        Check(MainForm, stoppedPath,
              {{inWindow(MainForm->RotateCWButton), kPanelGrey}, {inWindow(MainForm->MarkImageButton), kButtonGrey}}) &&
        ok;
    for (QWidget* rotate : {MainForm->RotateCWButton, MainForm->RotateCCWButton, MainForm->RotateBackToOriginalButton})
        rotate->setEnabled(true);

    // The About window runs modally: take its picture from inside the loop.
    QTimer::singleShot(0, [&] {
        Settle();
        const QString aboutPath = folder.filePath(QStringLiteral("about-window.png"));
        ok = Save(AboutForm, aboutPath) &&
             Check(AboutForm, aboutPath,
                   {{{3, 380}, kWindowGrey}, {{100, 400}, kWindowGrey}, {{216, 309}, kPanelGrey}}) &&
             ok;
        AboutForm->accept();
    });
    MainForm->HelpAbout->trigger();
    DestroyForms();
    return ok ? 0 : 1;
}
