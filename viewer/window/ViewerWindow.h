#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "SampleViewer.h"

namespace viewer {

class PictureCache;
class PictureView;

// The image viewer's window, titled "Tavlore Viewer": shows the current
// picture of the show that its networked viewer runs, follows every change
// the remote or the change timer makes, and runs the viewer's actions from
// its own keys:
//   Left, Right   previous, next picture     Space     start or stop the show
//   R, Shift+R    turn clockwise, back       F11, Esc  full screen on/off
// Full screen is the window's real state; the settings follow it.
//
// Besides the viewer's log lines it logs
//   shown <image>     a picture (or its placeholder) is on screen
//   missing <image>   the image's file is gone: the show steps over it
class ViewerWindow : public QWidget {
    Q_OBJECT
public:
    // `folder` holds the pictures named by `images` (its names, in order);
    // an empty folder means the built-in demo list, drawn. `problem`, when
    // not empty, is the one line shown instead of pictures (the folder is
    // missing or holds none). Creates the viewer from `options` (its Images
    // and OnShowChanged are set here) but does not start it.
    ViewerWindow(SampleViewerOptions options, const QString& folder, const QStringList& images,
                 const QString& problem = QString());
    ~ViewerWindow() override;  // the viewer goes first: it announces the shutdown

    SampleViewer& Viewer() { return *viewer_; }
    PictureView& View() { return *view_; }
    const PictureCache& Cache() const { return *cache_; }
    // With prefetch off only the current picture is decoded (benchmark).
    void SetPrefetch(bool on);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Refresh();  // shows the viewer's current state
    void ShowCurrent();
    void SkipMissing(const QString& name);
    void Log(const std::string& line) const;

    std::function<void(const std::string&)> log_;
    QString folder_;
    QStringList images_;
    QString problem_;
    PictureView* view_;
    std::unique_ptr<PictureCache> cache_;
    std::unique_ptr<SampleViewer> viewer_;
    bool prefetch_ = true;
    bool backwards_ = false;      // the last step went to the previous picture
    int skipped_ = 0;             // missing files stepped over in a row
    std::size_t marked_ = 0;      // custom show list length last seen
    std::size_t shownIndex_ = 0;  // the picture on screen, when shownAny_
    bool shownAny_ = false;
};

}  // namespace viewer
