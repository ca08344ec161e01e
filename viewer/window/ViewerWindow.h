#pragma once

#include <QKeySequence>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "PictureSet.h"
#include "ViewerPeer.h"

class QAction;

namespace viewer {

class PairingOverlay;
class PictureCache;
class PictureView;
class PreviewMaker;

// The image viewer's window, titled "Tavlore Viewer: <viewer name>": shows
// the current picture of the show that its networked viewer runs, follows
// every change the remote or the change timer makes, and runs the viewer's
// actions from its own keys:
//   Left, Right   previous, next picture     Space     start or stop the show
//   R, Shift+R    turn clockwise, back       F11, Esc  full screen on/off
//   P             pairing code shown/hidden  Ctrl+O    open a folder
//   Ctrl+Q        quit (closes the window)
// Full screen is the window's real state; the settings follow it. Its
// context menu holds Open Folder, Pairing Code, Full Screen, Web Remote (on
// or off), Forget Phones and Quit; folders and pictures dropped on it are
// opened.
//
// The pairing code lies over the picture while no remote is linked, for a
// while after a refused pairing (until a remote links), and whenever the
// user asks for it (P, the menu) until the next link change. A line of text
// that the view shows stays clear of it. With the web remote on it holds a
// QR code of a pairing link too, drawn afresh each time it appears, every
// few minutes while it shows and after each use, and the number of phones
// linked. While a web remote follows them, previews of the pictures on show
// are made on a worker thread and published.
//
// Besides the viewer's log lines it logs
//   shown <image>     a picture (or its placeholder) is on screen
//   missing <image>   the image's file is gone: the show steps over it
class ViewerWindow : public QWidget {
    Q_OBJECT
public:
    // How long the pairing code stays after a refused pairing.
    static constexpr std::chrono::milliseconds kCodeShownAfterRefusal{30000};
    static inline const QKeySequence kQuitKey{Qt::CTRL | Qt::Key_Q};

    // Shows `pictures` (their Problem instead, when set). Creates the viewer
    // from `options` (its Images, OnShowChanged and OnRemoteLink are set
    // here) but does not start it.
    ViewerWindow(ViewerOptions options, const PictureSet& pictures);
    ~ViewerWindow() override;  // the viewer goes first: it announces the shutdown

    ViewerPeer& Viewer() { return *viewer_; }
    PictureView& View() { return *view_; }
    const PictureCache& Cache() const { return *cache_; }
    const PairingOverlay& Overlay() const { return *overlay_; }
    // With prefetch off only the current picture is decoded (benchmark).
    void SetPrefetch(bool on);
    // Replaces the show's pictures; a set with a Problem shows that line.
    void OpenPictures(const PictureSet& pictures);
    // Asks for a folder (starting in `folder_`) and opens it.
    void ChooseFolder();
    void SetCodeShownAfterRefusal(std::chrono::milliseconds time) { refusalTimer_.setInterval(time); }
    // Shows the pairing code when hidden, hides it when shown (P, the menu).
    void TogglePairingCode();
    // Says on the pairing band that the code serves this run alone, and why.
    void SetCodeNotStored(const QString& why);
    // The context menu's Web Remote and Forget Phones.
    void SetWebRemote(bool on);
    void ForgetPhones();

signals:
    // A folder's pictures are on show (from a drop, the dialog or the caller).
    void FolderOpened(const QString& folder);
    // The context menu turned the web remote on or off.
    void WebRemoteSwitched(bool on);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void Refresh();  // shows the viewer's current state
    void ShowCurrent();
    void SkipMissing(const QString& name);
    void Log(const std::string& line) const;
    void UsePictures(const PictureSet& pictures);  // the cache and the window's side of the set
    void RemoteLinkChanged(RemoteLinkChange change);
    void UpdatePairingOverlay();
    void PlacePairingOverlay();  // over the whole window, with the view's text clear of its band
    void ToggleFullScreen();
    void WebRemoteChanged(WebRemoteChange change);
    // The band's web remote part; a fresh pairing link when asked or none is shown.
    void UpdateWebRemote(bool freshLink);
    void RefreshPreviews();

    std::function<void(const std::string&)> log_;
    PictureSet pictures_;
    QStringList images_;  // the names in the show, empty when there is a problem
    PictureView* view_ = nullptr;
    PairingOverlay* overlay_ = nullptr;
    QAction* openFolderAction_ = nullptr;
    QAction* pairingCodeAction_ = nullptr;
    QAction* fullScreenAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    QAction* webRemoteAction_ = nullptr;
    QAction* forgetPhonesAction_ = nullptr;
    std::unique_ptr<PictureCache> cache_;
    std::unique_ptr<PreviewMaker> previews_;  // made when a web remote first follows them
    std::unique_ptr<ViewerPeer> viewer_;
    bool prefetch_ = true;
    bool backwards_ = false;      // the last step went to the previous picture
    int skipped_ = 0;             // missing files stepped over in a row
    std::size_t marked_ = 0;      // custom show list length last seen
    std::size_t shownIndex_ = 0;  // the picture on screen, when shownAny_
    bool shownAny_ = false;
    bool linked_ = false;             // a remote is linked
    QTimer refusalTimer_;             // runs for a while after a refused pairing
    std::optional<bool> codeWanted_;  // the user's choice until the next link change
    bool hideCode_ = false;           // the code only on request (--hide-code)
    QTimer pairingLinkTimer_;         // a fresh pairing link while the band shows
    QString pairingLink_;             // the one the band shows; empty when none
};

}  // namespace viewer
