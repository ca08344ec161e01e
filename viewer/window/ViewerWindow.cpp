/*
 * Joins three parts that share one numbering of pictures: the viewer, which owns the show's state,
 * the cache, which decodes by index, and the view, which paints. Keys, drops and the remote change
 * the viewer or replace the set; the viewer reports changes through callbacks that are queued to
 * the window's thread, where Refresh reads the state, tells the cache what is wanted and shows the
 * current picture. A picture not decoded yet is shown when the cache signals it. The set must be
 * in place before the viewer is created, and both must be replaced together.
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

namespace viewer {

namespace {

// The action each key runs, with Shift or without.
struct KeyAction {
    int Key;
    bool Shift;
    const char* Action;
};
// Shift has to match exactly: Shift+Left finds no entry and goes on to QWidget.
constexpr KeyAction kKeyActions[] = {
    {Qt::Key_Left, false, "PreviousImage"},
    {Qt::Key_Right, false, "NextImage"},
    {Qt::Key_R, false, "RotateCW"},
    {Qt::Key_R, true, "RotateCCW"},
};

// The loader holds its own copy of the paths, so it stays valid when the window's set is replaced.
// An index past the end gives an empty path instead of a failed access.
PictureCache::Loader MakeLoader(const PictureSet& pictures)
{
    if (pictures.Demo) {
        return [names = pictures.Paths](std::size_t index, QSize box) {
            // Slides are numbered from 1, so index 0 draws slide 1.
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

ViewerWindow::ViewerWindow(SampleViewerOptions options, const PictureSet& pictures)
{
    setAccessibleName(QStringLiteral("Tavlore Viewer"));
    resize(960, 640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new PictureView(this);
    layout->addWidget(view_);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);

    // Comes first because it fills images_, pictures_ and cache_, which the lines below and
    // Refresh rely on.
    UsePictures(pictures);
    options.Images = StdNames(images_);
    log_ = options.Log;
    // The cause is captured by value, since the reference may be gone when the queued call runs.
    // With the window as context, Qt drops calls still queued when the window is destroyed.
    options.OnShowChanged = [this](const std::string& cause) {
        // On the thread that changed the show: hand over to the window's.
        QMetaObject::invokeMethod(
            this,
            [this, cause] {
                backwards_ = cause == "PreviousImage";
                RunGuarded([this] { Refresh(); });
            },
            Qt::QueuedConnection);
    };
    options.OnRemoteLink = [this](RemoteLinkChange change) {
        QMetaObject::invokeMethod(
            this, [this, change] { RunGuarded([&] { RemoteLinkChanged(change); }); }, Qt::QueuedConnection);
    };
    // Read before options is moved into the viewer; afterwards its contents can't be relied on.
    const QString code = QString::fromStdString(options.Settings.Password);
    viewer_ = std::make_unique<SampleViewer>(std::move(options));
    // The options carry only the names, so a start at another picture needs the same list given
    // again with its index.
    if (pictures_.First > 0)
        viewer_->ReplaceImages(StdNames(images_), std::size_t(pictures_.First));
    const QString name = QString::fromStdString(viewer_->Name());
    setWindowTitle(QStringLiteral("Tavlore Viewer: %1").arg(name));

    overlay_ = new PairingOverlay(name, code, this);
    refusalTimer_.setSingleShot(true);
    refusalTimer_.setInterval(kCodeShownAfterRefusal);
    connect(&refusalTimer_, &QTimer::timeout, this, [this] { UpdatePairingOverlay(); });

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
    // The window's own keys run these (keyPressEvent); in the menu they only name them.
    for (QAction* action : {openFolderAction_, pairingCodeAction_, fullScreenAction_})
        action->setShortcutContext(Qt::WidgetShortcut);

    UpdatePairingOverlay();
    Refresh();
}

ViewerWindow::~ViewerWindow()
{
    // Both go while the timer, the view and the other members still exist. Left to the members'
    // own destruction, refusalTimer_ would be gone before the viewer.
    viewer_.reset();
    cache_.reset();
}

// Changes only the window's side. The caller must give the viewer the same names next, or the
// indexes in its state would point at other pictures in the cache.
void ViewerWindow::UsePictures(const PictureSet& pictures)
{
    pictures_ = pictures;
    images_ = pictures.Problem.isEmpty() ? pictures.Names() : QStringList();
    cache_ = std::make_unique<PictureCache>(MakeLoader(pictures_));
    // Only the current picture is put on screen; a neighbour that finishes decoding just waits in
    // the cache. Replacing the cache also ends the old one's connection.
    connect(cache_.get(), &PictureCache::Decoded, this, [this](std::size_t index) {
        if (auto current = viewer_->State().Current; current && current->Index == index)
            RunGuarded([this] { ShowCurrent(); });
    });
    skipped_ = 0;
    marked_ = 0;
    shownAny_ = false;
    backwards_ = false;
}

void ViewerWindow::OpenPictures(const PictureSet& pictures)
{
    UsePictures(pictures);
    viewer_->ReplaceImages(StdNames(images_), std::size_t(std::max(0, pictures.First)));
    Refresh();
    // A set with a problem and the demo slides are not announced, so a listener that remembers
    // folders keeps the last good one.
    if (pictures.Problem.isEmpty() && !pictures.Demo && !pictures.Folder.isEmpty())
        emit FolderOpened(pictures.Folder);
}

void ViewerWindow::ChooseFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Open Folder"), pictures_.Folder);
    if (!folder.isEmpty())
        OpenPictures(PicturesOfFolder(folder));
}

void ViewerWindow::RemoteLinkChanged(RemoteLinkChange change)
{
    // Asks for the number of links instead of judging by the change: when one of two remotes
    // leaves, the window still counts as linked.
    linked_ = viewer_->LinkedRemotes() > 0;
    codeWanted_.reset();  // a link change ends the user's choice
    if (change == RemoteLinkChange::Refused)
        refusalTimer_.start();
    UpdatePairingOverlay();
}

void ViewerWindow::TogglePairingCode()
{
    // Turns round what is on screen, not the last choice: the first P while the code shows by
    // itself stores false and hides it.
    codeWanted_ = !overlay_->isVisible();
    UpdatePairingOverlay();
}

void ViewerWindow::UpdatePairingOverlay()
{
    // The user's choice wins in both directions. Without one, a linked window shows the code only
    // while the refusal timer runs, and an unlinked one shows it regardless of the timer.
    const bool shown = codeWanted_.value_or(!linked_ || refusalTimer_.isActive());
    overlay_->setGeometry(rect());
    overlay_->raise();
    overlay_->setVisible(shown);
    pairingCodeAction_->setChecked(shown);
}

void ViewerWindow::ToggleFullScreen()
{
    isFullScreen() ? showNormal() : showFullScreen();
}

void ViewerWindow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.setAccessibleName(QStringLiteral("Viewer menu"));
    // Full screen can change without this action, so its check mark is brought up to date just
    // before the menu opens.
    fullScreenAction_->setChecked(isFullScreen());
    menu.addAction(openFolderAction_);
    menu.addAction(pairingCodeAction_);
    menu.addAction(fullScreenAction_);
    menu.exec(event->globalPos());
}

void ViewerWindow::dragEnterEvent(QDragEnterEvent* event)
{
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
    // Calling an empty std::function would throw, and the log is optional.
    if (log_)
        log_(line);
}

void ViewerWindow::Refresh()
{
    const ShowState state = viewer_->State();
    // Acts only on a difference. changeEvent compares the same two values the other way round, so
    // the two don't keep setting each other off.
    if (state.FullScreen != isFullScreen())
        state.FullScreen ? showFullScreen() : showNormal();
    // Only growth flashes the badge: from 2 to 3 marks it shows, from 3 to 2 just the count is
    // taken over.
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
            // Next and previous can be the same picture, as when both are index 1 beside a current
            // 0; it is then asked for once.
            if (image->Index != state.Current->Index &&
                std::none_of(wanted.begin(), wanted.end(), [&](const auto& w) { return w.Index == image->Index; }))
                wanted.push_back({image->Index, view_->DecodeBox(image->QuarterTurns)});
        }
    }
    cache_->SetWanted(std::move(wanted));
    ShowCurrent();
}

// Runs on each refresh and again when the current picture is decoded, so it reads the state afresh
// and may find nothing to show yet.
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
    // Anything shown, even a placeholder, ends the run of missing files.
    skipped_ = 0;
    if (picture->What == LoadedPicture::Kind::Picture)
        view_->ShowPicture(picture->Image, state.Current->QuarterTurns, name);
    else
        view_->ShowPlaceholder(name, picture->Problem);
    // A turn or a resize shows the same index again and is not logged a second time.
    if (!shownAny_ || shownIndex_ != state.Current->Index)
        Log("shown " + state.Current->Name);
    shownAny_ = true;
    shownIndex_ = state.Current->Index;
}

void ViewerWindow::SkipMissing(const QString& name)
{
    Log("missing " + name.toStdString());
    // Stops a show whose files are all gone from stepping round without end: with three pictures
    // the first two misses step on and the third shows the line.
    if (++skipped_ >= images_.size()) {
        view_->ShowLine(QStringLiteral("None of the pictures of %1 can be found any more").arg(pictures_.Folder));
        return;
    }
    // Keeps the direction of the last step. Going back from picture 5 over a missing 4 must lead
    // to 3; a step forward would return to 5.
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
        // Ctrl+P and Alt+P are left alone, while Shift+P works like P.
        if (key == Qt::Key_P && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            TogglePairingCode();
            return;
        }
        if (event->matches(QKeySequence::Open)) {
            ChooseFolder();
            return;
        }
        // Escape is used up here even when the window is not full screen.
        if (key == Qt::Key_Escape) {
            if (isFullScreen())
                showNormal();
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
    // State changes can arrive while the constructor runs, before there is a viewer to tell.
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
    // The overlay is not in the layout, so its size has to follow the window by hand.
    if (overlay_)
        overlay_->setGeometry(rect());
    if (viewer_)
        RunGuarded([this] { Refresh(); });
}

}  // namespace viewer
