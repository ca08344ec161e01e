#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace viewer {

// The picture area of the viewer window, black behind everything: a picture
// fitted with its proportions kept and turned by quarter turns, or a
// placeholder naming a picture that cannot be shown, or one line of text.
// A brief mark can be laid over it. Its accessible description says what it
// shows.
class PictureView : public QWidget {
    Q_OBJECT
public:
    explicit PictureView(QWidget* parent = nullptr);

    void ShowPicture(const QImage& image, int quarterTurns, const QString& name);
    void ShowPlaceholder(const QString& name, const QString& problem);
    void ShowLine(const QString& text);
    // Lays a "Marked" badge over the picture for a moment.
    void FlashMark();
    // Keeps the text (a line, a placeholder) out of `area`, in the view's
    // coordinates, such as a band laid over the view; an empty area frees it.
    void KeepTextClearOf(const QRect& area);
    // Where the text goes: the view, or the larger part of it beside the
    // area kept clear.
    QRect TextArea() const;

    bool MarkVisible() const { return markTimer_.isActive(); }
    QString Text() const { return text_; }  // the placeholder's or line's text; empty on a picture

    // The size a picture should be decoded at to fill the view when turned by
    // `quarterTurns`, in device pixels.
    QSize DecodeBox(int quarterTurns) const;

signals:
    // The view was painted with content that it had not painted before.
    void Painted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Changed(const QString& description);
    void FitPicture();

    QImage image_;  // as decoded, unturned
    int quarterTurns_ = 0;
    QPixmap fitted_;  // turned and scaled to the view, for painting
    QString text_;
    QRect keptClear_;
    bool placeholder_ = false;  // text_ names a picture that cannot be shown
    QTimer markTimer_;
    bool unpainted_ = false;
};

}  // namespace viewer
