// tavlore-viewer: an image viewer window that a Tavlore remote can find, pair
// with and drive. See --help.

#include <signal.h>

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <iostream>

#include "ImageList.h"
#include "PictureLoader.h"
#include "QtMainThreadHandOver.h"
#include "StartupFailure.h"
#include "TerminationSignals.h"
#include "ViewerProgram.h"
#include "ViewerWindow.h"

namespace {

const viewer::ViewerProgramText kProgram{
    .Name = "tavlore-viewer",
    .Summary =
        "An image viewer window that a Tavlore remote finds, pairs with and drives. Without --images\n"
        "it shows a built-in set of demo slides.",
    .MoreSections =
        "Keys in the window:\n"
        "  Left, Right       previous, next picture\n"
        "  Space             start or stop the show\n"
        "  R, Shift+R        turn the picture clockwise, counter-clockwise\n"
        "  F11, Esc          full screen on or off\n"
        "\n",
    .MoreOutput =
        "  shown <image>               a picture (or the placeholder of one) is on screen\n"
        "  missing <image>             the picture's file is gone: the show steps over it\n",
    .Signals = "SIGINT, SIGTERM and SIGHUP close the window: the shutdown is announced and the exit code is 0.",
};

QIcon ApplicationIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 256})
        icon.addFile(QStringLiteral(":/icons/tavlore-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    viewer::SampleViewerOptions options;
    options.Log = viewer::PrintEvent;
    if (const auto exitCode = viewer::ParseViewerCommandLine(kProgram, argc, argv, options))
        return *exitCode;

    InstallStartupFailureReport(QString::fromStdString(kProgram.Name));
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavlore Viewer"));
    QApplication::setDesktopFileName(QStringLiteral("org.example.TavloreViewer"));
    QApplication::setWindowIcon(ApplicationIcon());
    InstallQtMainThreadHandOver();
    try {
        options.Settings = viewer::ViewerTetheringSettings(kProgram.Name);
        const QString folder = QString::fromStdString(options.ImagesFolder);
        QStringList images;
        QString problem;
        if (folder.isEmpty()) {
            for (const std::string& name : viewer::DemoImageNames())
                images << QString::fromStdString(name);
        } else {
            try {
                images = viewer::PictureFileNames(folder);
            } catch (const std::runtime_error& error) {
                problem = QString::fromStdString(error.what());
            }
        }
        viewer::ViewerWindow window(options, folder, images, problem);
        CloseOnTerminationSignals(&window);
        window.show();
        window.Viewer().Start();
        QTimer::singleShot(0, &application, [] { StartupFinished(); });

        viewer::ViewerCommandReader commands(kProgram.Name, window.Viewer(), [&window] {
            QMetaObject::invokeMethod(
                &window, [&window] { window.close(); }, Qt::QueuedConnection);
        });
        return QApplication::exec();
    } catch (const std::exception& error) {
        StartupFinished();
        std::cerr << kProgram.Name << ": " << error.what() << std::endl;
        return 1;
    }
}
