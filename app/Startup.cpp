#include "Startup.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <exception>
#include <optional>

#include "About.h"
#include "CommandLine.h"
#include "FontConfigurationLoad.h"
#include "HandlerGuard.h"
#include "Main.h"
#include "QtMainThreadHandOver.h"
#include "RenderedIcon.h"
#include "StartupFailure.h"
#include "TerminationSignals.h"
#include "tether/TetheringSettings.h"

#ifndef TAVLORE_VERSION
#error "TAVLORE_VERSION must name the application version"
#endif

namespace {

// Each size is read only when the platform asks for it.
QIcon ApplicationIcon()
{
    return PngSizesIcon(QStringLiteral(":/icons/tavlore"), {16, 20, 24, 32, 40, 48, 64, 256}, false);
}

}  // namespace

void CreateForms()
{
    MainForm = new TMainForm;
    tether::ForgetProcessPairingCode();  // the main form's manager holds it
    // The hidden About window is made as soon as the main window is on the
    // screen, so the user sees the main window sooner.
    QObject::connect(
        MainForm, &TMainForm::FirstPainted, MainForm, [] { CreateAboutForm(); }, Qt::QueuedConnection);
}

void DestroyForms()
{
    delete AboutForm;
    AboutForm = nullptr;
    delete MainForm;
    MainForm = nullptr;
}

int RunTavlore(int argc, char** argv)
{
    if (const std::optional<int> exitCode = HandleCommandLine(argc, argv))
        return *exitCode;
    InstallStartupFailureReport(QStringLiteral("tavlore"));
    // On another core while the application and the main window are made.
    StartLoadingFontConfiguration();
    // Outlives the try block, so that a failure is shown in a message box.
    std::optional<QApplication> application;
    try {
        application.emplace(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Tavlore"));
        QApplication::setApplicationVersion(QStringLiteral(TAVLORE_VERSION));
        QApplication::setDesktopFileName(QStringLiteral("org.example.Tavlore"));
        InstallQtMainThreadHandOver();

        CreateForms();
        QApplication::setWindowIcon(ApplicationIcon());  // from the resources the main window registered
        CloseOnTerminationSignals(MainForm);
        MainForm->show();
        // Messages held back during start-up are printed once the loop runs.
        QTimer::singleShot(0, &*application, [] { StartupFinished(); });
        const int exitCode = QApplication::exec();
        DestroyForms();
        return exitCode;
    } catch (...) {
        const QString reason = CurrentExceptionMessage();
        AwaitFontConfiguration();
        DestroyForms();
        ReportStartupFailure(reason);
        return StartupFailureExitCode;
    }
}
