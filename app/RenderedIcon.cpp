/*
 * Serves icons from PNG files that each hold one pixel size, reading a file only when a size is
 * first needed. RenderedIcon turns a logical size into the stored pixel sizes and passes them to
 * PngSizesIcon, which wraps them in an icon engine. When Qt paints, the engine converts the
 * rectangle to device pixels, picks a stored size, reads it through ReadPng and keeps the result.
 */
#include "RenderedIcon.h"

#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

#ifndef TAVLORE_ICON_SCALE_PERCENTS
#error "TAVLORE_ICON_SCALE_PERCENTS must list the scales the icons are drawn at"
#endif

namespace {

// The scales the build draws every symbol at, smallest first.
constexpr int kScalePercents[] = {TAVLORE_ICON_SCALE_PERCENTS};

class PngSizesIconEngine final : public QIconEngine {
public:
    PngSizesIconEngine(const QString& path, QList<int> pixelSizes, bool hasDisabledLook)
        : path_(path), sizes_(std::move(pixelSizes)), hasDisabledLook_(hasDisabledLook)
    {
        // The search in pixmap and its fallback to the last entry need ascending order.
        std::sort(sizes_.begin(), sizes_.end());
    }

    // `size` is in device pixels. Each pixmap is made once and kept: a
    // button's icon is asked for at every repaint (each press and release),
    // and reading it again, even from the pixmap cache, looks the file up.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        const int wanted = std::min(size.width(), size.height());
        if (wanted <= 0 || sizes_.isEmpty())
            return {};
        const bool disabled = mode == QIcon::Disabled && hasDisabledLook_;
        // Size and look share one number: 24 pixels gives 48 for the normal look and 49 for the
        // disabled one.
        const qint64 key = qint64(wanted) * 2 + (disabled ? 1 : 0);
        if (const auto made = made_.constFind(key); made != made_.constEnd())
            return *made;
        // With 16, 24 and 32 stored, a wanted 20 takes 24 and is scaled down; a wanted 40 takes 32
        // and is scaled up.
        const auto covering = std::lower_bound(sizes_.cbegin(), sizes_.cend(), wanted);
        const int stored = covering == sizes_.cend() ? sizes_.back() : *covering;
        QPixmap picture = ReadPng(
            QStringLiteral("%1%2-%3.png").arg(path_, disabled ? QStringLiteral("-disabled") : QString()).arg(stored));
        if (!picture.isNull() && picture.width() != wanted)
            picture = picture.scaled(wanted, wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // A null picture from a failed read is kept too, so the file is not tried again at each
        // repaint.
        made_.insert(key, picture);
        return picture;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device()->devicePixelRatio();
        const int side = std::min(rect.width(), rect.height());
        QPixmap picture = pixmap(QSize(side, side) * ratio, mode, state);
        // Changes only this copy; the kept pixmap stays in plain device pixels. A side of 24 at
        // ratio 1.5 asks for 36.
        picture.setDevicePixelRatio(ratio);
        QRect square(0, 0, side, side);
        square.moveCenter(rect.center());
        painter->drawPixmap(square, picture);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int pixels : sizes_)
            sizes << QSize(pixels, pixels);
        return sizes;
    }

    // The copy takes the pixmaps already made with it, so they are not read again.
    QIconEngine* clone() const override { return new PngSizesIconEngine(*this); }

private:
    QString path_;
    QList<int> sizes_;
    bool hasDisabledLook_;
    QHash<qint64, QPixmap> made_;  // by device size and disabled look
};

}  // namespace

QPixmap ReadPng(const QString& path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

QIcon PngSizesIcon(const QString& path, const QList<int>& pixelSizes, bool hasDisabledLook)
{
    return QIcon(new PngSizesIconEngine(path, pixelSizes, hasDisabledLook));
}

QIcon RenderedIcon(const QString& name, int logicalSize)
{
    QList<int> sizes;
    // Adding 50 rounds to the nearest pixel, halves up: 18 at 125 percent is 22.5 and gives 23.
    // The result becomes part of the file name, so it must match a stored file.
    for (int percent : kScalePercents)
        sizes << (logicalSize * percent + 50) / 100;
    return PngSizesIcon(QStringLiteral(":/icons/") + name, sizes, true);
}
