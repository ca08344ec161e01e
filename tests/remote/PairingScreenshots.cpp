// Takes screenshots of pairing as a person meets it, on a real display (run
// under xvfb-run), and writes them to the folder given as the only argument:
// the remote asks for the code of a viewer it found
// (pairing-code-dialog.png), the viewer refused the code entered
// (pairing-code-refused.png), and a search found no viewer
// (no-viewer-found.png). A sample viewer runs in the same process on a port
// block of its own. Each picture is checked against its window's size and
// the texts shown; exits non-zero when one is missing or wrong.
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "Main.h"
#include "PairingCodeDialog.h"
#include "QtMainThreadHandOver.h"
#include "SampleViewer.h"
#include "TetherTestSupport.h"

namespace {

bool failed = false;

void Fail(const QString& what)
{
    std::fprintf(stderr, "pairing screenshots: %s\n", qPrintable(what));
    failed = true;
}

// Lets the windows map and paint.
void Settle()
{
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 25);
        QThread::msleep(10);
    }
}

// The modal window of type T that is up, if any.
template <class T>
T* Modal()
{
    return dynamic_cast<T*>(QApplication::activeModalWidget());
}

void Save(QWidget* window, const QString& path)
{
    const QRect area = window->frameGeometry();
    const QPixmap picture = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    if (picture.isNull() || !picture.save(path))
        return Fail("cannot write " + path);
    if (QImage(path).size() != area.size())
        return Fail(path + " does not have the window's size");
    std::printf("pairing screenshots: wrote %s (%dx%d)\n", qPrintable(path), picture.width(), picture.height());
}

QString ReasonOf(QDialog* dialog)
{
    auto* reason = dialog->findChild<QLabel*>("PairingCodeReasonLabel");
    return reason ? reason->accessibleName() : QString();
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("TETHER_LOOPBACK_ONLY", "1");
    qputenv("TETHER_PORT_BASE", QByteArray::number(tavlore::test::ReservePortBase()));
    qputenv("TETHER_TIME_SCALE", "0.3");
    qunsetenv("TETHER_PASSWORD");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavlore"));
    InstallQtMainThreadHandOver();
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.path()))
        return 1;

    TMainForm form;
    form.Controller->KnownCodes =
        std::make_unique<remote::ViewerCodes>("", "");  // a fresh installation; nothing stored
    form.show();
    Settle();

    auto viewer = std::make_unique<viewer::SampleViewer>([] {
        viewer::ViewerOptions options;
        options.Settings = tether::ProcessTetheringSettings();
        options.Settings.Password = tether::GeneratePairingCode();
        options.Log = [](const std::string&) {};
        return options;
    }());
    viewer->Start();

    // The steps run from a timer, so they also run inside the loops of the
    // modal windows they wait for.
    int step = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer steps;
    QObject::connect(&steps, &QTimer::timeout, [&] {
        if (!failed && clock.elapsed() > 30000) {
            Fail(QStringLiteral("step %1 did not come").arg(step));
            step = 4;
        }
        switch (step) {
            case 0:
                form.ConnectButton->click();
                step = 1;
                break;
            case 1:
                if (auto* dialog = Modal<TPairingCodeDialog>()) {
                    Settle();
                    Save(dialog, folder.filePath("pairing-code-dialog.png"));
                    // A code that is not the viewer's, typed as people do.
                    dialog->findChild<QLineEdit*>("PairingCodeEdit")
                        ->setText(QString::fromStdString(tether::FormatPairingCode(tether::GeneratePairingCode())));
                    step = 2;
                    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
                }
                break;
            case 2:
                if (auto* dialog = Modal<TPairingCodeDialog>()) {
                    Settle();
                    if (ReasonOf(dialog) != "The viewer refused the pairing code.")
                        Fail("a refused code was not asked for again with the reason");
                    Save(dialog, folder.filePath("pairing-code-refused.png"));
                    step = 3;
                    dialog->reject();
                }
                break;
            case 3:
                viewer.reset();  // the viewer ends
                step = 4;
                form.ConnectButton->click();
                break;
            case 4:
                if (auto* box = Modal<QMessageBox>()) {
                    Settle();
                    if (!box->text().startsWith("No viewer was found on the network."))
                        Fail("a search without a viewer did not say so");
                    Save(box, folder.filePath("no-viewer-found.png"));
                    step = 5;
                    box->accept();
                } else if (failed) {
                    QApplication::quit();
                }
                break;
            default:
                QApplication::quit();
        }
    });
    steps.start(50);
    QApplication::exec();
    return failed ? 1 : 0;
}
