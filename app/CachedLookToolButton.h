#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QToolButton>
#include <vector>

// A tool button that draws each of its looks once. On a parent that fills
// itself with an opaque brush (the command panel), a look is the parent's
// pixels behind the button with the button drawn over them by the style, as
// the window would paint them; it is kept per state, size, pixel ratio,
// icon, text, font and palette (the button's and its parent's) and copied
// to the window after, and the parent no longer paints under the button.
// A change of style, style sheet or dynamic property forgets every look.
// On any other parent it paints as a QToolButton does.
class CachedLookToolButton : public QToolButton {
public:
    explicit CachedLookToolButton(QWidget* parent = nullptr);

    // Off, the button paints as a QToolButton does (the looks are compared
    // with Qt's own painting this way).
    void SetLookCached(bool cached);
    bool LookCached() const { return cached_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct LookKey {
        int State = 0;
        int Features = 0;
        int Style = 0;
        int Arrow = 0;
        int Direction = 0;
        bool ParentEnabled = false;
        qreal Ratio = 1;
        QRect Geometry;
        QSize ParentSize;
        QSize IconSize;
        qint64 Icon = 0;
        qint64 Palette = 0;
        qint64 ParentPalette = 0;
        QFont Font;
        QString Text;
        bool operator==(const LookKey&) const = default;
    };
    struct Look {
        LookKey Key;
        QImage Image;
    };

    bool ParentOpaque() const;
    void WatchParent();
    LookKey KeyNow() const;
    // The parent's pixels behind the button, then the button over them.
    QImage Behind() const;
    QImage Draw();
    void Forget() { looks_.clear(); }

    std::vector<Look> looks_;
    QWidget* watchedParent_ = nullptr;
    bool cached_ = true;
};
