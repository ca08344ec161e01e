#include "RenderedIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

#ifndef TAVLORE_ICON_SCALE_PERCENTS
#error "TAVLORE_ICON_SCALE_PERCENTS must list the scales the icons are drawn at"
#endif

namespace {

// The scales the build draws every icon at, smallest first.
constexpr int kScalePercents[] = {TAVLORE_ICON_SCALE_PERCENTS};

class RenderedIconEngine final : public QIconEngine {
public:
    RenderedIconEngine(const QString& name, int logicalSize) : name_(name), logicalSize_(logicalSize) {}

    // `size` is in device pixels: the smallest drawing that covers it, scaled
    // down only when no scale was drawn for exactly that size.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        const int wanted = std::min(size.width(), size.height());
        if (wanted <= 0)
            return {};
        int drawn = 0;
        for (int percent : kScalePercents) {
            drawn = (logicalSize_ * percent + 50) / 100;
            if (drawn >= wanted)
                break;
        }
        const QString variant = mode == QIcon::Disabled ? name_ + QStringLiteral("-disabled") : name_;
        QPixmap picture;  // QPixmap::load keeps what it read in the pixmap cache
        picture.load(QStringLiteral(":/icons/%1-%2.png").arg(variant).arg(drawn));
        if (!picture.isNull() && picture.width() != wanted)
            picture = picture.scaled(wanted, wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return picture;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device()->devicePixelRatio();
        const int side = std::min(rect.width(), rect.height());
        QPixmap picture = pixmap(QSize(side, side) * ratio, mode, state);
        picture.setDevicePixelRatio(ratio);
        QRect square(0, 0, side, side);
        square.moveCenter(rect.center());
        painter->drawPixmap(square, picture);
    }

    QIconEngine* clone() const override { return new RenderedIconEngine(*this); }

private:
    QString name_;
    int logicalSize_;
};

}  // namespace

QIcon RenderedIcon(const QString& name, int logicalSize)
{
    return QIcon(new RenderedIconEngine(name, logicalSize));
}
