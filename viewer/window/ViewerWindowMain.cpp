// tavlore-viewer: an image viewer window that a Tavlore remote can find, pair
// with and drive. See --help.

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <iostream>

#include "ConsoleInput.h"
#include "PictureSet.h"
#include "QtMainThreadHandOver.h"
#include "StartupFailure.h"
#include "TerminationSignals.h"
#include "ViewerPreferences.h"
#include "ViewerProgram.h"
#include "ViewerWindow.h"

namespace {

// The formats are known only once Qt runs: the help text is made then.
viewer::ViewerProgramText ProgramText()
{
    // The key list repeats what ViewerWindow::keyPressEvent handles, so a change to the keys
    // belongs in both places. In MoreSections the adjoining literals join first, and the plus
    // signs work because the file path between them is a std::string.
    return {
        .Name = "tavlore-viewer",
        .Summary =
            "An image viewer window that a Tavlore remote finds, pairs with and drives. It shows the\n"
            "pictures of a folder (the one shown last when none is given), or built-in demo slides.",
        .MoreSections =
            "Keys in the window (the context menu holds Open Folder, Pairing Code, Full Screen):\n"
            "  Left, Right       previous, next picture\n"
            "  Space             start or stop the show\n"
            "  R, Shift+R        turn the picture clockwise, counter-clockwise\n"
            "  F11, Esc          full screen on or off\n"
            "  P                 show or hide the pairing code\n"
            "  Ctrl+O            open a folder\n"
            "Folders and pictures dropped on the window are opened. The last folder opened is kept in\n" +
            viewer::ViewerPreferences::FilePath().toStdString() +
            ".\n"
            "Picture formats read: " +
            viewer::ReadableFormats().join(QStringLiteral(", ")).toStdString() +
            ".\n"
            "\n",
        .MoreOutput =
            "  shown <image>               a picture (or the placeholder of one) is on screen\n"
            "  missing <image>             the picture's file is gone: the show steps over it\n",
        .Signals =
            std::string(kTerminationRequests) + " close the window: the shutdown is announced and the exit code is 0.",
        .CodeShown =
            "The window shows the code over the picture, with the viewer's name, while no remote is\n"
            "linked, for a while after a refused pairing, and on the key P or the menu's Pairing Code.\n",
        .Arguments = " [FOLDER | PICTURE...]",
        .ArgumentsHelp =
            "  FOLDER            show the pictures of FOLDER, sorted by name\n"
            "  PICTURE...        one picture: its folder, from that picture on; several: those pictures\n",
    };
}

QIcon ApplicationIcon()
{
    QIcon icon;
    // Each size has its own image among the resources built into the program, so Qt can choose a
    // close one instead of scaling a single picture.
    for (int size : {16, 24, 32, 48, 64, 256})
        icon.addFile(QStringLiteral(":/icons/tavlore-%1.png").arg(size), QSize(size, size));
    return icon;
}

// What the command line asks to show: --images DIR, folders and pictures,
// else the folder shown last, else the demo slides. A problem with what the
// command line named is also told on standard error.
viewer::PictureSet PicturesToShow(const std::string& program, const viewer::SampleViewerOptions& options,
                                  const std::vector<std::string>& arguments)
{
    viewer::PictureSet pictures;
    // The --images folder wins: when it is given, folders and pictures among the arguments are not
    // looked at.
    if (!options.ImagesFolder.empty()) {
        pictures = viewer::PicturesOfFolder(QString::fromStdString(options.ImagesFolder));
    } else if (!arguments.empty()) {
        QStringList paths;
        for (const std::string& argument : arguments)
            paths << QString::fromStdString(argument);
        pictures = viewer::PicturesOf(paths);
    } else if (const QString last = viewer::ViewerPreferences::LastFolder(); !last.isEmpty()) {
        pictures = viewer::PicturesOfFolder(last);
        // Nobody asked for this folder on the command line, so when it no longer yields pictures
        // the demo slides take its place without a message.
        if (!pictures.Problem.isEmpty())
            return viewer::DemoPictures();
    } else {
        return viewer::DemoPictures();
    }
    // Only sets named on the command line can bring a problem this far. The set is still returned,
    // so the window shows the same line that the terminal gets.
    if (!pictures.Problem.isEmpty())
        std::cerr << program << ": " << pictures.Problem.toStdString() << std::endl;
    return pictures;
}

}  // namespace

int main(int argc, char** argv)
{
    IgnoreBrokenPipeSignal();
    tavlore::os::UsePlainLineEnds();
    // Before Qt opens a display, so that --help needs none.
    const viewer::ViewerProgramText program = ProgramText();
    viewer::SampleViewerOptions options;
    options.Log = viewer::PrintEvent;
    std::vector<std::string> arguments;
    // A value means the program is done, and it ends with that exit code before a window or a
    // QApplication exists; no value means carry on with the options and arguments filled in.
    if (const auto exitCode = viewer::ParseViewerCommandLine(program, argc, argv, options, &arguments))
        return *exitCode;

    // Set up ahead of QApplication, whose constructor can already fail, for instance when there is
    // no display.
    InstallStartupFailureReport(QString::fromStdString(program.Name));
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavlore Viewer"));
    QApplication::setDesktopFileName(QStringLiteral("org.example.TavloreViewer"));
    QApplication::setWindowIcon(ApplicationIcon());
    InstallQtMainThreadHandOver();
    // An exception from the settings, the window or the start of the viewer ends in the handler
    // below, which reports its text and gives exit code 1.
    try {
        options.Settings = viewer::ViewerTetheringSettings(program.Name);
        const viewer::PictureSet pictures = PicturesToShow(program.Name, options, arguments);
        // Runs after PicturesToShow, which may have read the old value. The demo slides and a set
        // with a problem leave the remembered folder as it was.
        if (pictures.Problem.isEmpty() && !pictures.Demo)
            viewer::ViewerPreferences::SetLastFolder(pictures.Folder);
        viewer::ViewerWindow window(options, pictures);
        // Covers folders opened later. The constructor does not emit FolderOpened, which is why
        // the first folder is stored separately above.
        QObject::connect(&window, &viewer::ViewerWindow::FolderOpened, &window,
                         [](const QString& folder) { viewer::ViewerPreferences::SetLastFolder(folder); });
        CloseOnTerminationSignals(&window);
        window.show();
        // The constructor only creates the viewer. Starting it here means that the window and its
        // connections are in place before a remote can change anything.
        window.Viewer().Start();
        // A timer of zero fires once the event loop runs, so startup counts as finished only when
        // exec below is at work; the handler for exceptions ends it itself.
        QTimer::singleShot(0, &application, [] { StartupFinished(); });

        // Declared after the window, so it is destroyed first and its reference to the viewer
        // stays valid throughout. Closing is queued, so the window closes from its own event loop
        // whichever thread asks for it.
        viewer::ViewerCommandReader commands(program.Name, window.Viewer(), [&window] {
            QMetaObject::invokeMethod(
                &window, [&window] { window.close(); }, Qt::QueuedConnection);
        });
        return QApplication::exec();
    } catch (const std::exception& error) {
        StartupFinished();
        ReportStartupFailure(QString::fromStdString(error.what()));
        return 1;
    }
}
