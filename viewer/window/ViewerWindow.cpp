#include "ViewerWindow.h"

#include <QDir>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "DemoSlides.h"
#include "HandlerGuard.h"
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
constexpr KeyAction kKeyActions[] = {
    {Qt::Key_Left, false, "PreviousImage"},
    {Qt::Key_Right, false, "NextImage"},
    {Qt::Key_R, false, "RotateCW"},
    {Qt::Key_R, true, "RotateCCW"},
};

PictureCache::Loader MakeLoader(const QString& folder, const QStringList& images)
{
    if (folder.isEmpty()) {
        return [images](std::size_t index, QSize box) {
            QImage slide = DrawDemoSlide(int(index) + 1, images.value(int(index)), kDemoSlideSize);
            if (!box.isEmpty())
                slide = slide.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            return LoadedPicture{LoadedPicture::Kind::Picture, slide, QString()};
        };
    }
    const QDir dir(folder);
    return [dir, images](std::size_t index, QSize box) {
        return LoadPicture(dir.filePath(images.value(int(index))), box);
    };
}

}  // namespace

ViewerWindow::ViewerWindow(SampleViewerOptions options, const QString& folder, const QStringList& images,
                           const QString& problem)
    : folder_(folder), images_(problem.isEmpty() ? images : QStringList()), problem_(problem)
{
    setWindowTitle(QStringLiteral("Tavlore Viewer"));
    setAccessibleName(QStringLiteral("Tavlore Viewer"));
    resize(960, 640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new PictureView(this);
    layout->addWidget(view_);
    setFocusPolicy(Qt::StrongFocus);

    cache_ = std::make_unique<PictureCache>(MakeLoader(folder_, images_));
    connect(cache_.get(), &PictureCache::Decoded, this, [this](std::size_t index) {
        if (auto current = viewer_->State().Current; current && current->Index == index)
            RunGuarded([this] { ShowCurrent(); });
    });

    options.Images.emplace();
    for (const QString& name : images_)
        options.Images->push_back(name.toStdString());
    log_ = options.Log;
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
    viewer_ = std::make_unique<SampleViewer>(std::move(options));
    Refresh();
}

ViewerWindow::~ViewerWindow()
{
    viewer_.reset();
    cache_.reset();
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
    if (state.FullScreen != isFullScreen())
        state.FullScreen ? showFullScreen() : showNormal();
    if (state.Marked > marked_)
        view_->FlashMark();
    marked_ = state.Marked;

    if (!state.Current) {
        view_->ShowLine(problem_.isEmpty() ? QStringLiteral("No pictures to show") : problem_);
        return;
    }
    std::vector<PictureCache::Wanted> wanted{{state.Current->Index, view_->DecodeBox(state.Current->QuarterTurns)}};
    if (prefetch_) {
        for (const auto& image : {state.Next, state.Previous}) {
            if (image->Index != state.Current->Index &&
                std::none_of(wanted.begin(), wanted.end(), [&](const auto& w) { return w.Index == image->Index; }))
                wanted.push_back({image->Index, view_->DecodeBox(image->QuarterTurns)});
        }
    }
    cache_->SetWanted(std::move(wanted));
    ShowCurrent();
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
    skipped_ = 0;
    if (picture->What == LoadedPicture::Kind::Picture)
        view_->ShowPicture(picture->Image, state.Current->QuarterTurns, name);
    else
        view_->ShowPlaceholder(name, picture->Problem);
    if (!shownAny_ || shownIndex_ != state.Current->Index)
        Log("shown " + state.Current->Name);
    shownAny_ = true;
    shownIndex_ = state.Current->Index;
}

void ViewerWindow::SkipMissing(const QString& name)
{
    Log("missing " + name.toStdString());
    if (++skipped_ >= images_.size()) {
        view_->ShowLine(QStringLiteral("None of the pictures of %1 can be found any more").arg(folder_));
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
            isFullScreen() ? showNormal() : showFullScreen();
            return;
        }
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
    if (viewer_)
        RunGuarded([this] { Refresh(); });
}

}  // namespace viewer
