#include "Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLoggingCategory>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <stdexcept>

#include "About.h"
#include "ClickingToggleActions.h"
#include "FontConfigurationLoad.h"
#include "HandlerGuard.h"
#include "MemoGestures.h"
#include "RenderedIcon.h"

// Off unless enabled (QT_LOGGING_RULES="tavlore.lifecycle.debug=true"):
// the tests count the window events with it.
Q_LOGGING_CATEGORY(lcLifecycle, "tavlore.lifecycle", QtWarningMsg)

TMainForm* MainForm = nullptr;

// The status timer refreshes the connection label once a second.
constexpr int kConnectionCheckIntervalMs = 1000;

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    ApplyApplicationStyle();
    // Assistive tools toggle the check box and the radio buttons by a click;
    // installed before the controls exist, so none keeps Qt's own toggle.
    InstallClickingToggleActions();
    // The components that are not controls: the status timer, and the
    // remote's logic with the tethering manager and its profile (it reads
    // the codes remembered in the config file; a refused file ends start-up).
    CheckConnectionTimer = new QTimer(this);
    CheckConnectionTimer->setObjectName("CheckConnectionTimer");
    CheckConnectionTimer->setInterval(kConnectionCheckIntervalMs);
    Controller = std::make_unique<remote::Remote>(*this);
    // Title-bar buttons: system menu, minimize and close; no maximize. Set
    // before the controls exist: changing them later polishes every control
    // under the style sheet once more.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The controls lay out text: the font configuration that start-up began
    // loading on another core is needed from here on.
    AwaitFontConfiguration();
    // Its images are PNG files, read by Qt itself: no plug-in is loaded. The
    // folders come back once the first frame is drawn (searching them again
    // takes 0.3 ms), or when the window goes before that.
    pluginFoldersAside_.emplace();
    setupUi(this);
    connect(
        this, &TMainForm::FirstPainted, this, [this] { pluginFoldersAside_.reset(); }, Qt::QueuedConnection);
    focus_ = FocusKeeper({std::pair<QWidget*, QWidget*>(StartSlideShowButton, StopSlideShowButton)});
    for (QWidget* group : {static_cast<QWidget*>(ImageControlPanel), static_cast<QWidget*>(RotateCWButton),
                           static_cast<QWidget*>(RotateCCWButton), static_cast<QWidget*>(RotateBackToOriginalButton)})
        commandLook_.Watch(group);
    KeepOrderTabStopOnSelection();
    ApplySymbols();
    MarkPanelOpaque();
    new MemoGestures(Memo1);  // pan, long tap and double tap
    ApplySizeLimits();
    resize(DesignedClientSize + QSize(0, menuBar()->sizeHint().height()));
    WireHandlers();
}

TMainForm::~TMainForm()
{
    // A job waiting for the viewer ends here, while the controls it touches
    // still exist: its reply, if it still comes, resumes nothing.
    Controller->RemoteWork.Clear();
    RunGuarded([&] { FormDestroy(this); });
    Controller.reset();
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

void TMainForm::MarkPanelOpaque()
{
    // The command panel's look fills every pixel of it with an opaque colour
    // (Tavlore.qss, "panelstyle"). Filled with it from its palette as well
    // (the sheet sets it), Qt knows the panel opaque: repainting a control
    // on it (a button pressed) no longer paints the window, the scroll area
    // and the layout behind it too.
    ImageControlPanel->setAutoFillBackground(true);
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

void TMainForm::KeepOrderTabStopOnSelection()
{
    // Qt makes each radio button a tab stop until one takes the focus; here
    // the selected one alone is (the first while none is), so Tab lands on
    // it and the arrow keys move within the group.
    const std::array radios{TurnRadioButton, RandomRadioButton, ShuffleRadioButton, ReverseRadioButton};
    const auto update = [radios] {
        QRadioButton* stop = radios[0];
        for (QRadioButton* radio : radios)
            if (radio->isChecked())
                stop = radio;
        for (QRadioButton* radio : radios)
            radio->setFocusPolicy(radio == stop ? Qt::StrongFocus : Qt::ClickFocus);
    };
    for (QRadioButton* radio : radios)
        connect(radio, &QAbstractButton::toggled, this, update);
    update();
}

void TMainForm::FormShow(QObject*)
{
    qCDebug(lcLifecycle) << "FormShow";
    Controller->FormShow();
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
        PlaceInWorkArea();
        placed_ = true;
    }
    RunGuarded([&] { FormShow(this); });
}

void TMainForm::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // A window manager reports its frame once it has framed the window, which
    // moves the window: apply the limits again with the frame known.
    if (isVisible() && FrameMargins() != appliedFrameMargins_) {
        ApplySizeLimits();
        // Framed for the first time: the frame may have pushed the title
        // bar or an edge off the area.
        if (!screen()->availableGeometry().contains(frameGeometry()))
            PlaceInWorkArea();
    }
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
    // The designed limits where the screen's available area has room for
    // them; on a smaller screen the whole window stays within that area.
    const QSize room = screen()->availableGeometry().size();
    const QSize minimum = MinimumWindowSize.boundedTo(room);
    const QSize maximum = MaximumWindowSize.boundedTo(room).expandedTo(minimum);
    if (minimum != MinimumWindowSize)
        ScrollContentThatDoesNotFit();
    setMinimumSize(minimum - frameExtra);
    setMaximumSize(maximum - frameExtra);
}

void TMainForm::ScrollContentThatDoesNotFit()
{
    if (centralWidget() != MainLayout)
        return;  // scrolls already
    // The content keeps its designed width and scrolls sideways; the scroll
    // box inside it scrolls up and down as it always does.
    auto* area = new QScrollArea(this);
    area->setObjectName("MainScrollArea");
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setFocusPolicy(Qt::NoFocus);
    QWidget* content = takeCentralWidget();
    content->setMinimumWidth(DesignedClientSize.width());
    area->setWidget(content);
    setCentralWidget(area);
    // Moving it polished the content again, which turned the panel's fill
    // off.
    MarkPanelOpaque();
}

void TMainForm::PlaceInWorkArea()
{
    // Centred; a window as large as the area or larger keeps its title bar
    // (its top left corner) inside it.
    const QRect workArea = screen()->availableGeometry();
    QRect frame = frameGeometry();
    frame.moveCenter(workArea.center());
    frame.moveTopLeft(QPoint(std::max(frame.left(), workArea.left()), std::max(frame.top(), workArea.top())));
    move(frame.topLeft());
}
