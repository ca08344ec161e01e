/*
 * Ties the show's state, which the viewer peer holds, to the picture view, the pairing band and
 * the previews. Keys and menu entries run actions on the peer; its callbacks are queued to the
 * window's thread, where Refresh reads the state anew. Refresh tells the cache which pictures are
 * wanted, and ShowCurrent draws the current one, at once if it is decoded or later on the cache's
 * Decoded signal. UpdatePairingOverlay decides whether the code shows, and UpdateWebRemote ties
 * the pairing link to that.
 */
#include "ViewerWindow.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>

#include "DemoSlides.h"
#include "HandlerGuard.h"
#include "PairingOverlay.h"
#include "PictureCache.h"
#include "PictureView.h"
#include "PreviewMaker.h"
#include "ViewerProgram.h"

namespace viewer {

namespace {

const QString kWrongCodeTried =
    QStringLiteral("A device tried a wrong pairing code. Press P or choose Pairing Code in the menu to show the code.");
const QString kCodeOnRequest = QStringLiteral("Press P or choose Pairing Code in the menu to show the pairing code.");

// The action each key runs, with Shift or without.
struct KeyAction {
    int Key;
    bool Shift;
    const char* Action;
};
// Shift has to match exactly: Shift+Left finds no row and goes on to QWidget.
constexpr KeyAction kKeyActions[] = {
    {Qt::Key_Left, false, "PreviousImage"},
    {Qt::Key_Right, false, "NextImage"},
    {Qt::Key_R, false, "RotateCW"},
    {Qt::Key_R, true, "RotateCCW"},
};

// The loaders capture their own copy of the list, so they do not depend on pictures_, which a
// later set replaces. value() gives an empty string for an index out of range, which LoadPicture
// reports as Missing.
PictureCache::Loader MakeLoader(const PictureSet& pictures)
{
    if (pictures.Demo) {
        return [names = pictures.Paths](std::size_t index, QSize box) {
            // Indexes count from 0, slide numbers from 1.
            QImage slide = DrawDemoSlide(int(index) + 1, names.value(int(index)), kDemoSlideSize);
            if (!box.isEmpty())
                slide = slide.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            return LoadedPicture{LoadedPicture::Kind::Picture, slide, QString()};
        };
    }
    return [paths = pictures.Paths](std::size_t index, QSize box) { return LoadPicture(paths.value(int(index)), box); };
}

std::vector<std::string> StdNames(const QStringList& names)
{
    std::vector<std::string> result;
    for (const QString& name : names)
        result.push_back(name.toStdString());
    return result;
}

// The local files among dropped URLs.
QStringList LocalPaths(const QMimeData* data)
{
    QStringList paths;
    if (data)
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
    return paths;
}

}  // namespace

ViewerWindow::ViewerWindow(ViewerOptions options, const PictureSet& pictures)
{
    setAccessibleName(QStringLiteral("Tavlore Viewer"));
    resize(960, 640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new PictureView(this);
    layout->addWidget(view_);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);

    // Comes first because it fills images_, which the peer's options need. The peer does not exist
    // yet; the Decoded handler set up here uses it, and no picture is asked for before the Refresh
    // at the end.
    UsePictures(pictures);
    options.Images = StdNames(images_);
    log_ = options.Log;
    hideCode_ = options.HideCode;
    options.OnShowChanged = [this](const std::string& cause) {
        // On the thread that changed the show: hand over to the window's.
        QMetaObject::invokeMethod(
            this,
            [this, cause] {
                // Remembered for SkipMissing, which goes on in the direction of the last step.
                backwards_ = cause == "PreviousImage";
                RunGuarded([this] { Refresh(); });
            },
            Qt::QueuedConnection);
    };
    options.OnRemoteLink = [this](RemoteLinkChange change) {
        QMetaObject::invokeMethod(
            this, [this, change] { RunGuarded([&] { RemoteLinkChanged(change); }); }, Qt::QueuedConnection);
    };
    options.OnWebRemote = [this](WebRemoteChange change) {
        QMetaObject::invokeMethod(
            this, [this, change] { RunGuarded([&] { WebRemoteChanged(change); }); }, Qt::QueuedConnection);
    };
    // Read now, because options is moved into the peer on the next line.
    const QString code = QString::fromStdString(options.Settings.Password);
    viewer_ = std::make_unique<ViewerPeer>(std::move(options));
    if (pictures_.First > 0)
        viewer_->ReplaceImages(StdNames(images_), std::size_t(pictures_.First));
    const QString name = QString::fromStdString(viewer_->Name());
    setWindowTitle(QStringLiteral("Tavlore Viewer: %1").arg(name));

    overlay_ = new PairingOverlay(name, code, this);
    refusalTimer_.setSingleShot(true);
    refusalTimer_.setInterval(kCodeShownAfterRefusal);
    connect(&refusalTimer_, &QTimer::timeout, this, [this] { UpdatePairingOverlay(); });
    // A pairing link is good for kPairingLinkLifetime; a fresh one comes before it ends.
    pairingLinkTimer_.setInterval(kPairingLinkLifetime * 4 / 5);
    // The timer repeats, and each run makes a new link: were the lifetime 10 minutes, a fresh one
    // would come every 8.
    connect(&pairingLinkTimer_, &QTimer::timeout, this, [this] { RunGuarded([this] { UpdateWebRemote(true); }); });

    openFolderAction_ = new QAction(QStringLiteral("Open Folder…"), this);
    openFolderAction_->setShortcut(QKeySequence::Open);
    connect(openFolderAction_, &QAction::triggered, this, [this] { RunGuarded([this] { ChooseFolder(); }); });
    pairingCodeAction_ = new QAction(QStringLiteral("Pairing Code"), this);
    pairingCodeAction_->setShortcut(Qt::Key_P);
    pairingCodeAction_->setCheckable(true);
    connect(pairingCodeAction_, &QAction::triggered, this, [this] { TogglePairingCode(); });
    fullScreenAction_ = new QAction(QStringLiteral("Full Screen"), this);
    fullScreenAction_->setShortcut(Qt::Key_F11);
    fullScreenAction_->setCheckable(true);
    connect(fullScreenAction_, &QAction::triggered, this, [this] { ToggleFullScreen(); });
    quitAction_ = new QAction(QStringLiteral("Quit"), this);
    quitAction_->setShortcut(kQuitKey);
    connect(quitAction_, &QAction::triggered, this, &QWidget::close);
    // The window's own keys run these (keyPressEvent); in the menu they only name them.
    for (QAction* action : {openFolderAction_, pairingCodeAction_, fullScreenAction_, quitAction_})
        action->setShortcutContext(Qt::WidgetShortcut);
    webRemoteAction_ = new QAction(QStringLiteral("Web Remote"), this);
    webRemoteAction_->setCheckable(true);
    connect(webRemoteAction_, &QAction::triggered, this,
            [this](bool on) { RunGuarded([this, on] { SetWebRemote(on); }); });
    forgetPhonesAction_ = new QAction(QStringLiteral("Forget Phones"), this);
    connect(forgetPhonesAction_, &QAction::triggered, this, [this] { RunGuarded([this] { ForgetPhones(); }); });

    // Needs the overlay, the peer and the menu actions, so it runs after all of them are made.
    UpdatePairingOverlay();
    Refresh();
}

// The preview worker's callback holds a bare pointer to the peer. Resetting previews_ joins that
// worker, so the peer may go only after it.
ViewerWindow::~ViewerWindow()
{
    previews_.reset();  // it publishes through the viewer
    viewer_.reset();
    cache_.reset();
}

// Prepares this window's side of a new set; the caller still has to give the names to the peer and
// refresh. A set with a Problem leaves images_ empty, whatever its paths.
void ViewerWindow::UsePictures(const PictureSet& pictures)
{
    pictures_ = pictures;
    images_ = pictures.Problem.isEmpty() ? pictures.Names() : QStringList();
    previews_.reset();  // made again, for these pictures, when wanted
    // The cache goes by index, so one kept from the former set would answer with that set's
    // pictures.
    cache_ = std::make_unique<PictureCache>(MakeLoader(pictures_));
    connect(cache_.get(), &PictureCache::Decoded, this, [this](std::size_t index) {
        // A decoded neighbour just waits in the cache; drawing is for the picture that is current
        // when the signal arrives.
        if (auto current = viewer_->State().Current; current && current->Index == index)
            RunGuarded([this] { ShowCurrent(); });
    });
    skipped_ = 0;
    marked_ = 0;
    // Without this, opening a new set at the same index as the picture shown last would log
    // nothing.
    shownAny_ = false;
    backwards_ = false;
}

void ViewerWindow::OpenPictures(const PictureSet& pictures)
{
    UsePictures(pictures);
    // A negative First would turn into a huge index when cast, hence the lower bound of 0.
    viewer_->ReplaceImages(StdNames(images_), std::size_t(std::max(0, pictures.First)));
    Refresh();
    if (pictures.Problem.isEmpty() && !pictures.Demo && !pictures.Folder.isEmpty())
        emit FolderOpened(pictures.Folder);
}

void ViewerWindow::ChooseFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Open Folder"), pictures_.Folder);
    // A cancelled dialog gives an empty name, and the present pictures stay.
    if (!folder.isEmpty())
        OpenPictures(PicturesOfFolder(folder));
}

void ViewerWindow::RemoteLinkChanged(RemoteLinkChange change)
{
    linked_ = viewer_->LinkedRemotes() > 0;
    codeWanted_.reset();  // a link change ends the user's choice
    // Comes before UpdatePairingOverlay, which reads a recent refusal from whether this timer
    // runs.
    if (change == RemoteLinkChange::Refused)
        refusalTimer_.start();
    else if (change == RemoteLinkChange::Linked)
        refusalTimer_.stop();  // the right code came after a wrong one
    UpdatePairingOverlay();
}

void ViewerWindow::TogglePairingCode()
{
    // Turns round what is on the screen, not the last choice: with the code showing by itself, the
    // first press hides it.
    codeWanted_ = !(overlay_->isVisible() && overlay_->CodeShown());
    UpdatePairingOverlay();
}

void ViewerWindow::SetCodeNotStored(const QString& why)
{
    overlay_->SetNote(
        QStringLiteral("This code could not be stored, so it holds only until the viewer closes. %1.").arg(why));
    PlacePairingOverlay();
}

void ViewerWindow::UpdatePairingOverlay()
{
    // The code is on the screen while no remote is linked (unless it is
    // shown on request only) and when the person asks for it; after a wrong
    // code the band says so without it. First pairings are taken only while
    // the code is shown: at other times no guess at it is checked.
    const bool refused = refusalTimer_.isActive();
    // The person's choice wins; without one, the code shows while no remote is linked and hiding
    // was not asked for.
    const bool codeShown = codeWanted_.value_or(!linked_ && !hideCode_);
    // !codeWanted_ asks whether a choice was made at all, not what it was. Unlinked with the code
    // hidden and no choice, the band shows with the hint to press P; after a choice of false it
    // shows just while a refusal is recent.
    const bool shown = codeShown || refused || (!codeWanted_ && !linked_);
    // Worked out before ShowCode below changes the answer. isVisibleTo is used because it also
    // holds before the window itself is shown, as in the constructor.
    const bool codeAppears = codeShown && !(overlay_->isVisibleTo(this) && overlay_->CodeShown());
    if (codeShown)
        overlay_->ShowCode();
    else
        overlay_->ShowInstead(refused ? kWrongCodeTried : kCodeOnRequest);
    viewer_->TakeFirstPairings(codeShown);
    overlay_->raise();
    overlay_->setVisible(shown);
    pairingCodeAction_->setChecked(codeShown);
    PlacePairingOverlay();
    // A code that was already up keeps its link, so one being scanned is not replaced. When the
    // code goes away, the call clears the link.
    if (codeAppears || !codeShown)
        UpdateWebRemote(true);
}

void ViewerWindow::PlacePairingOverlay()
{
    // The overlay spans the window and gives its band in its own coordinates, so the band is
    // shifted into the view's below. The geometry is set first, so that the band is read for the
    // present size.
    overlay_->setGeometry(rect());
    // A line of text in the view (no pictures, a folder gone) stays readable.
    view_->KeepTextClearOf(overlay_->isVisibleTo(this) ? overlay_->Band().translated(overlay_->pos() - view_->pos())
                                                       : QRect());
}

void ViewerWindow::WebRemoteChanged(WebRemoteChange change)
{
    webRemoteAction_->setChecked(viewer_->WebRemoteOn());
    // A change among the remotes keeps the link on show; other changes make a new one.
    UpdateWebRemote(change != WebRemoteChange::Remotes);
    if (change == WebRemoteChange::Remotes)
        RefreshPreviews();
}

void ViewerWindow::UpdateWebRemote(bool freshLink)
{
    // Pairing links are drawn only while the band shows them, with the code.
    if (!viewer_->WebRemoteOn() || !overlay_->isVisibleTo(this) || !overlay_->CodeShown()) {
        // An empty link also makes the next call that may show one create it, even without
        // freshLink.
        pairingLink_.clear();
        pairingLinkTimer_.stop();
    } else if (freshLink || pairingLink_.isEmpty()) {
        pairingLink_ = QString::fromStdString(viewer_->NewPairingLink(kPairingLinkLifetime));
        pairingLinkTimer_.start();
    }
    overlay_->SetWebRemote(pairingLink_, QString::fromStdString(viewer_->WebAddress()), viewer_->WebRemotes());
    PlacePairingOverlay();  // the band's height changes with the web remote's part
}

void ViewerWindow::SetWebRemote(bool on)
{
    viewer_->SetWebRemote(on);
    // Clicking has already flipped the check mark; this sets it to the state the peer reports.
    webRemoteAction_->setChecked(viewer_->WebRemoteOn());
    emit WebRemoteSwitched(on);
}

void ViewerWindow::ForgetPhones()
{
    viewer_->ForgetWebRemotes();
}

void ViewerWindow::RefreshPreviews()
{
    // Relies on Previous and Next being set whenever Current is: all three are dereferenced below.
    const ShowState state = viewer_->State();
    if (!viewer_->PreviewsWanted() || !state.Current)
        return;
    // Made at first need, so no preview thread runs until a preview is wanted.
    if (!previews_)
        previews_ = std::make_unique<PreviewMaker>(
            MakeLoader(pictures_),
            [viewer = viewer_.get()](std::vector<std::uint8_t> value) { viewer->SetPreviews(std::move(value)); });
    std::vector<PreviewMaker::Wanted> wanted;
    for (const auto& image : {state.Current, state.Previous, state.Next})
        wanted.push_back({image->Index, image->Name, image->QuarterTurns});
    previews_->Want(std::move(wanted));
}

void ViewerWindow::ToggleFullScreen()
{
    // Changes the window alone; changeEvent then passes the new state on to the show.
    isFullScreen() ? showNormal() : showFullScreen();
}

void ViewerWindow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.setAccessibleName(QStringLiteral("Viewer menu"));
    // F11 and the remote change full screen without touching this action, so its mark is set each
    // time the menu opens.
    fullScreenAction_->setChecked(isFullScreen());
    menu.addAction(openFolderAction_);
    menu.addAction(pairingCodeAction_);
    menu.addAction(fullScreenAction_);
    menu.addSeparator();
    webRemoteAction_->setChecked(viewer_->WebRemoteOn());
    menu.addAction(webRemoteAction_);
    menu.addAction(forgetPhonesAction_);
    menu.addSeparator();
    menu.addAction(quitAction_);
    menu.exec(event->globalPos());
}

void ViewerWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt sends a drop only where the drag was accepted, so other content is turned away here.
    if (!LocalPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void ViewerWindow::dropEvent(QDropEvent* event)
{
    const QStringList paths = LocalPaths(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    RunGuarded([&] { OpenPictures(PicturesOf(paths)); });
}

void ViewerWindow::SetPrefetch(bool on)
{
    prefetch_ = on;
    Refresh();
}

void ViewerWindow::Log(const std::string& line) const
{
    if (log_)
        log_(line);
}

void ViewerWindow::Refresh()
{
    const ShowState state = viewer_->State();
    // Acting on a difference alone keeps this and changeEvent from chasing each other: once the
    // window follows the state, changeEvent finds them equal and runs no action.
    if (state.FullScreen != isFullScreen())
        state.FullScreen ? showFullScreen() : showNormal();
    // Marked is compared as a count: a rise from 2 to 3 flashes the badge, a fall just lowers the
    // remembered value.
    if (state.Marked > marked_)
        view_->FlashMark();
    marked_ = state.Marked;

    if (!state.Current) {
        view_->ShowLine(pictures_.Problem.isEmpty() ? QStringLiteral("No pictures to show") : pictures_.Problem);
        return;
    }
    std::vector<PictureCache::Wanted> wanted{{state.Current->Index, view_->DecodeBox(state.Current->QuarterTurns)}};
    if (prefetch_) {
        for (const auto& image : {state.Next, state.Previous}) {
            // In a show of two, next and previous are the same picture, which is asked for once;
            // in a show of one, both are the current picture and nothing is added.
            if (image->Index != state.Current->Index &&
                std::none_of(wanted.begin(), wanted.end(), [&](const auto& w) { return w.Index == image->Index; }))
                wanted.push_back({image->Index, view_->DecodeBox(image->QuarterTurns)});
        }
    }
    cache_->SetWanted(std::move(wanted));
    // Draws a picture the cache already holds; one still to be decoded is drawn on Decoded.
    ShowCurrent();
    RefreshPreviews();
}

void ViewerWindow::ShowCurrent()
{
    const ShowState state = viewer_->State();
    if (!state.Current)
        return;
    const LoadedPicture* picture = cache_->Find(state.Current->Index);
    if (!picture)
        return;  // the previous picture stays until this one is decoded
    const QString name = QString::fromStdString(state.Current->Name);
    if (picture->What == LoadedPicture::Kind::Missing) {
        SkipMissing(name);
        return;
    }
    // Any file that is there ends the run of missing ones, even one shown as a placeholder.
    skipped_ = 0;
    if (picture->What == LoadedPicture::Kind::Picture)
        view_->ShowPicture(picture->Image, state.Current->QuarterTurns, name);
    else
        view_->ShowPlaceholder(name, picture->Problem);
    // Logs a picture once when it comes up; a resize or a turn draws it again without a new line.
    if (!shownAny_ || shownIndex_ != state.Current->Index)
        Log("shown " + state.Current->Name);
    shownAny_ = true;
    shownIndex_ = state.Current->Index;
}

// Steps past a file that is gone, in the direction of the last step, so that going back does not
// bounce forward again. The count ends the search: with 3 pictures all missing, the first two
// misses move on and the third shows the line.
void ViewerWindow::SkipMissing(const QString& name)
{
    Log("missing " + name.toStdString());
    if (++skipped_ >= images_.size()) {
        view_->ShowLine(QStringLiteral("None of the pictures of %1 can be found any more").arg(pictures_.Folder));
        return;
    }
    viewer_->RunOwnAction(backwards_ ? "PreviousImage" : "NextImage");
}

void ViewerWindow::keyPressEvent(QKeyEvent* event)
{
    RunGuarded([&] {
        const int key = event->key();
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        if (key == Qt::Key_F11) {
            ToggleFullScreen();
            return;
        }
        if (QKeySequence(event->keyCombination()) == kQuitKey) {
            close();
            return;
        }
        // Shift is allowed here, so P and Shift+P both work, while Ctrl+P and Alt+P fall through.
        if (key == Qt::Key_P && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            TogglePairingCode();
            return;
        }
        if (event->matches(QKeySequence::Open)) {
            ChooseFolder();
            return;
        }
        if (key == Qt::Key_Escape) {
            if (isFullScreen())
                showNormal();
            // Escape is used up even when the window is not in full screen.
            return;
        }
        if (key == Qt::Key_Space) {
            viewer_->RunOwnAction(viewer_->State().Running ? "StopShow" : "StartShow");
            return;
        }
        for (const KeyAction& entry : kKeyActions) {
            if (entry.Key == key && entry.Shift == shift) {
                viewer_->RunOwnAction(entry.Action);
                return;
            }
        }
        QWidget::keyPressEvent(event);
    });
}

void ViewerWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Qt can deliver this event while the constructor has not made the peer yet.
    if (event->type() != QEvent::WindowStateChange || !viewer_)
        return;
    // The settings follow the window's real state, whoever changed it.
    RunGuarded([this] {
        if (isFullScreen() != viewer_->State().FullScreen)
            viewer_->RunOwnAction(isFullScreen() ? "FullScreenView" : "NormalView");
    });
}

void ViewerWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (overlay_)
        PlacePairingOverlay();
    // The size to decode at depends on the view's size, so the cache is asked again after a
    // resize.
    if (viewer_)
        RunGuarded([this] { Refresh(); });
}

}  // namespace viewer
