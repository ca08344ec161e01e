// tavlore-viewer: an image viewer window that a Tavlore remote can find, pair
// with and drive. See --help.

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <iostream>

#include "ConsoleInput.h"
#include "PictureSet.h"
#include "QtMainThreadHandOver.h"
#include "ScreenFit.h"
#include "StartupFailure.h"
#include "TerminationSignals.h"
#include "ViewerPreferences.h"
#include "ViewerProgram.h"
#include "ViewerWindow.h"

namespace {

// The formats are known only once Qt runs: the help text is made then.
viewer::ViewerProgramText ProgramText()
{
    // Designated initializers have to follow the order in which ViewerProgramText declares its
    // fields. In the joined texts one side of each + is a std::string, since two plain literals
    // can't be added; neighbouring literals merge without a +.
    return {
        .Name = "tavlore-viewer",
        .Summary =
            "An image viewer window that a Tavlore remote finds, pairs with and drives. It shows the\n"
            "pictures of a folder (the one shown last when none is given), or built-in demo slides.",
        .Commands = viewer::ViewerCommandHelp(),
        .MoreSections =
            "Keys in the window (the context menu holds Open Folder, Pairing Code, Full Screen, Quit):\n"
            "  Left, Right       previous, next picture\n"
            "  Space             start or stop the show\n"
            "  R, Shift+R        turn the picture clockwise, counter-clockwise\n"
            "  F11, Esc          full screen on or off\n"
            "  P                 show or hide the pairing code\n"
            "  Ctrl+O            open a folder\n"
            "  Ctrl+Q            quit\n"
            "Folders and pictures dropped on the window are opened. The last folder opened is kept in\n" +
            viewer::ViewerPreferences::FilePath().toStdString() +
            ".\n"
            "Picture formats read: " +
            viewer::ReadableFormats().join(QStringLiteral(", ")).toStdString() +
            ".\n"
            "\n",
        .ActionOutput = "",
        .MoreOutput =
            "  shown <image>               a picture (or the placeholder of one) is on screen\n"
            "  missing <image>             the picture's file is gone: the show steps over it\n",
        .Signals =
            std::string(kTerminationRequests) + " close the window: the shutdown is announced and the exit code is 0.",
        .CodeShown =
            "The window shows the code over the picture, with the viewer's name, while no remote is\n"
            "linked (not with --hide-code) and on the key P or the menu's Pairing Code. After a refused\n"
            "pairing while a remote is linked it says for a while that a wrong code was tried, without\n"
            "the code.\n",
        .WebShown =
            "The window shows the web remote's QR code (the pairing link) and address with the code;\n"
            "the context menu's Web Remote turns it off and on, Forget Phones forgets every phone.\n",
        .Arguments = " [FOLDER | PICTURE...]",
        .ArgumentsHelp =
            "  FOLDER            show the pictures of FOLDER, sorted by name (as --images)\n"
            "  PICTURE...        one picture: its folder, from that picture on; several: those pictures\n",
    };
}

// Needs a running QApplication, so main calls it only after creating one.
QIcon ApplicationIcon()
{
    QIcon icon;
    // One file per size, 24 giving ":/icons/tavlore-24.png", lets Qt pick a drawn size near the
    // one asked for instead of scaling a single picture.
    for (int size : {16, 24, 32, 48, 64, 256})
        icon.addFile(QStringLiteral(":/icons/tavlore-%1.png").arg(size), QSize(size, size));
    return icon;
}

// What the command line asks to show: --images DIR, folders and pictures,
// else the folder shown last, else the demo slides. A problem with what the
// command line named is also told on standard error.
viewer::PictureSet PicturesToShow(const std::string& program, const viewer::ViewerOptions& options,
                                  const std::vector<std::string>& arguments)
{
    viewer::PictureSet pictures;
    // The first source that applies wins: with an images folder set, the arguments are not looked
    // at here.
    if (!options.ImagesFolder.empty()) {
        pictures = viewer::PicturesOfFolder(QString::fromStdString(options.ImagesFolder));
    } else if (!arguments.empty()) {
        QStringList paths;
        for (const std::string& argument : arguments)
            paths << QString::fromStdString(argument);
        pictures = viewer::PicturesOf(paths);
    } else if (const QString last = viewer::ViewerPreferences::LastFolder(); !last.isEmpty()) {
        // A remembered folder may have gone since the last run. Nobody named it this time, so its
        // problem gives way to the demo slides without a message.
        pictures = viewer::PicturesOfFolder(last);
        if (!pictures.Problem.isEmpty())
            return viewer::DemoPictures();
    } else {
        return viewer::DemoPictures();
    }
    // Only a source named on the command line gets here with a problem. The set is still returned,
    // so the window opens and shows the same line instead of the program ending.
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
    viewer::ViewerOptions options;
    options.Log = viewer::PrintEvent;
    // Set before parsing, so that the command line can still switch it off.
    options.WebRemote = true;  // unless --no-web-remote
    std::vector<std::string> arguments;
    // An exit code means the run ends here. The test is whether there is a value, so a code of 0
    // ends it too.
    if (const auto exitCode = viewer::ParseViewerCommandLine(program, argc, argv, options, &arguments))
        return *exitCode;

    // Comes before QApplication, whose constructor ends the process itself when no display can be
    // opened; the catch below would never see that.
    InstallStartupFailureReport(QString::fromStdString(program.Name));
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavlore Viewer"));
    QApplication::setDesktopFileName(QStringLiteral("org.example.TavloreViewer"));
    QApplication::setWindowIcon(ApplicationIcon());
    InstallQtMainThreadHandOver();
    // The window lives inside this block and the application outside it, so an exception destroys
    // the window first and the report still has a running QApplication.
    try {
        viewer::ViewerStartSettings settings = viewer::ViewerTetheringSettings(program.Name, options.HideCode);
        options.Settings = settings.Tethering;
        options.KeyFile = settings.KeyFile;
        // Both must agree: the option turns the web remote off for this run without touching the
        // stored choice, and a stored "off" holds even when the option is absent.
        options.WebRemote = options.WebRemote && viewer::ViewerPreferences::WebRemote();
        const viewer::PictureSet pictures = PicturesToShow(program.Name, options, arguments);
        // Demo slides and sets with a problem leave the remembered folder as it was. The first
        // folder is stored here because FolderOpened has no listener until the window is built.
        if (pictures.Problem.isEmpty() && !pictures.Demo)
            viewer::ViewerPreferences::SetLastFolder(pictures.Folder);
        viewer::ViewerWindow window(options, pictures);
        // Its manager holds the code (and its band shows it): no other copy stays.
        tether::WipePairingCode(settings.Tethering.Password);
        // The settings were copied into the options, and the window took its options by value, so
        // main still holds two codes to wipe. Wiping before the window is built would hand it a
        // wiped code.
        tether::WipePairingCode(options.Settings.Password);
        tether::ForgetProcessPairingCode();
        QObject::connect(&window, &viewer::ViewerWindow::FolderOpened, &window,
                         [](const QString& folder) { viewer::ViewerPreferences::SetLastFolder(folder); });
        // Stores the menu's choice, which the next start combines with the command line.
        QObject::connect(&window, &viewer::ViewerWindow::WebRemoteSwitched, &window,
                         [](bool on) { viewer::ViewerPreferences::SetWebRemote(on); });
        if (!settings.CodeNotStored.empty())
            window.SetCodeNotStored(QString::fromStdString(settings.CodeNotStored));
        CloseOnTerminationSignals(&window);
        viewer::FitOnScreen(window);
        window.show();
        // The window's constructor only creates the viewer. Starting it last means that the
        // signals are connected and the window is shown before a remote can act on it.
        window.Viewer().Start();
        // A zero timer fires only once the event loop runs, so everything up to exec() still
        // counts as startup.
        QTimer::singleShot(0, &application, [] { StartupFinished(); });

        // Declared after the window and so destroyed before it, because both callbacks hold a
        // reference to the window.
        viewer::ViewerCommandReader commands(
            program.Name,
            [&window](const std::string& line) { return viewer::RunViewerCommand(window.Viewer(), line); },
            [&window] {
                // Queued, so the window closes from the event loop of its own thread, whichever
                // thread calls this; a request made before exec() waits for the loop.
                QMetaObject::invokeMethod(
                    &window, [&window] { window.close(); }, Qt::QueuedConnection);
            });
        // Returns once the last window has closed. Then the command reader, the window with its
        // viewer, and the application are destroyed in that order.
        return QApplication::exec();
    } catch (const std::exception& error) {
        // An exception before exec() means the timer above never fired, so startup is ended here
        // before the failure is reported.
        StartupFinished();
        ReportStartupFailure(QString::fromStdString(error.what()));
        return 1;
    }
}
