#include "Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLoggingCategory>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <stdexcept>

#include "About.h"
#include "ClickingToggleActions.h"
#include "HandlerGuard.h"
#include "MemoGestures.h"
#include "RenderedIcon.h"

// Off unless enabled (QT_LOGGING_RULES="tavlore.lifecycle.debug=true"):
// the tests count the window events with it.
Q_LOGGING_CATEGORY(lcLifecycle, "tavlore.lifecycle", QtWarningMsg)

TMainForm* MainForm = nullptr;

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    ApplyApplicationStyle();
    // Assistive tools toggle the check box and the radio buttons by a click;
    // installed before the controls exist, so none keeps Qt's own toggle.
    InstallClickingToggleActions();
    // The components that are not controls: the status timer, the tethering
    // manager and its profile.
    CreateViewerLink();
    // Title-bar buttons: system menu, minimize and close; no maximize. Set
    // before the controls exist: changing them later polishes every control
    // under the style sheet once more.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setupUi(this);
    ApplySymbols();
    new MemoGestures(Memo1);  // pan, long tap and double tap
    ApplySizeLimits();
    resize(DesignedClientSize + QSize(0, menuBar()->sizeHint().height()));
    WireHandlers();
}

TMainForm::~TMainForm()
{
    // A job waiting for the viewer ends here: its reply, if it still comes,
    // resumes nothing.
    RemoteWork.Clear();
    RunGuarded([&] { FormDestroy(this); });
    DestroyViewerLink();
}

// The compiled-in resources live in this static library: register them once.
static void RegisterProgramResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(Tavlore);
        return true;
    }();
    (void)registered;
}

void TMainForm::ApplyApplicationStyle()
{
    RegisterProgramResources();
    QFile sheet(QStringLiteral(":/Tavlore.qss"));
    if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error("The application style sheet :/Tavlore.qss cannot be read.");
    if (QApplication::style()->name() != QStringLiteral("fusion"))
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

void TMainForm::ApplySymbols()
{
    // The icon-only tool buttons and their symbols.
    const std::pair<QToolButton*, const char*> symbols[] = {
        {ConnectButton, "refresh"},    {PreviousImageButton, "rewind"}, {StartSlideShowButton, "play"},
        {StopSlideShowButton, "stop"}, {NextImageButton, "forward"},
    };
    for (const auto& [button, name] : symbols)
        button->setIcon(RenderedIcon(QString::fromLatin1(name), button->iconSize().width()));
}

void TMainForm::WireHandlers()
{
    ConnectGuarded(FileExit, &QAction::triggered, this, &TMainForm::FileExitClick);
    ConnectGuarded(HelpAbout, &QAction::triggered, this, &TMainForm::HelpAboutClick);
    WireViewerLink();
    WireRemoteCommands();
    WireStatusFeedback();
}

void TMainForm::FormShow(QObject*)
{
    qCDebug(lcLifecycle) << "FormShow";
    TetheringManager1->SetEnabled(true);
}

void TMainForm::FormDestroy(QObject*)
{
    qCDebug(lcLifecycle) << "FormDestroy";
    CheckConnectionTimer->stop();
}

void TMainForm::FileExitClick(QObject*)
{
    close();
}

void TMainForm::HelpAboutClick(QObject*)
{
    CreateAboutForm();
    AboutForm->exec();
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return;  // restored from minimized: not a new showing
    ApplySizeLimits();
    if (!placed_) {
        CentreInWorkArea();
        placed_ = true;
    }
    RunGuarded([&] { FormShow(this); });
}

void TMainForm::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // A window manager reports its frame once it has framed the window, which
    // moves the window: apply the limits again with the frame known.
    if (isVisible() && FrameMargins() != appliedFrameMargins_)
        ApplySizeLimits();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // The main window ends the program however it is closed, also when a
    // modal window is still open over it.
    if (event->isAccepted())
        QCoreApplication::quit();
}

QMargins TMainForm::FrameMargins() const
{
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

void TMainForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The window offers no maximize; where a platform maximizes it anyway
    // (a window manager's own command), it goes back to its normal size.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized))
        setWindowState(windowState() & ~Qt::WindowMaximized);
}

void TMainForm::paintEvent(QPaintEvent* event)
{
    QMainWindow::paintEvent(event);
    // bench/startup measures the time to this line.
    if (!painted_) {
        painted_ = true;
        qCDebug(lcLifecycle) << "FirstPaint";
        emit FirstPainted();
    }
}

void TMainForm::ApplySizeLimits()
{
    appliedFrameMargins_ = FrameMargins();
    const QSize frameExtra(appliedFrameMargins_.left() + appliedFrameMargins_.right(),
                           appliedFrameMargins_.top() + appliedFrameMargins_.bottom());
    setMinimumSize(MinimumWindowSize - frameExtra);
    setMaximumSize(MaximumWindowSize - frameExtra);
}

void TMainForm::CentreInWorkArea()
{
    const QRect workArea = screen()->availableGeometry();
    QRect frame = frameGeometry();
    frame.moveCenter(workArea.center());
    move(frame.topLeft());
}
