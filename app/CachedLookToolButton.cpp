#include "CachedLookToolButton.h"

#include <QBackingStore>
#include <QEvent>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <algorithm>
#include <cmath>

namespace {

// Looks kept per button: its states (normal, hover, pressed, focused,
// disabled) with room to spare.
constexpr std::size_t kMostLooks = 8;

bool Forgets(QEvent::Type type)
{
    switch (type) {
        case QEvent::StyleChange:
        case QEvent::Polish:
        case QEvent::PolishRequest:
        case QEvent::DynamicPropertyChange:
        case QEvent::PaletteChange:
        case QEvent::FontChange:
        case QEvent::LayoutDirectionChange:
            return true;
        default:
            return false;
    }
}

}  // namespace

CachedLookToolButton::CachedLookToolButton(QWidget* parent) : QToolButton(parent)
{
    WatchParent();
}

void CachedLookToolButton::SetLookCached(bool cached)
{
    cached_ = cached;
    Forget();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    update();
}

void CachedLookToolButton::WatchParent()
{
    if (watchedParent_ == parentWidget())
        return;
    if (watchedParent_ != nullptr)
        watchedParent_->removeEventFilter(this);
    watchedParent_ = parentWidget();
    if (watchedParent_ != nullptr)
        watchedParent_->installEventFilter(this);
}

bool CachedLookToolButton::event(QEvent* event)
{
    if (Forgets(event->type()))
        Forget();
    if (event->type() == QEvent::ParentChange) {
        Forget();
        WatchParent();
    }
    return QToolButton::event(event);
}

bool CachedLookToolButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedParent_ && Forgets(event->type()))
        Forget();
    return false;
}

bool CachedLookToolButton::ParentOpaque() const
{
    // Whole device pixels only: at a fractional ratio the button's place on
    // the window falls between pixels, and the style draws it otherwise.
    const qreal ratio = devicePixelRatio();
    const QWidget* parent = parentWidget();
    return parent != nullptr && ratio == std::floor(ratio) && parent->autoFillBackground() &&
           parent->palette().brush(parent->backgroundRole()).isOpaque();
}

CachedLookToolButton::LookKey CachedLookToolButton::KeyNow() const
{
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const QWidget* parent = parentWidget();
    LookKey key;
    key.State = static_cast<int>(option.state);
    key.Features = static_cast<int>(option.features);
    key.Style = static_cast<int>(option.toolButtonStyle);
    key.Arrow = static_cast<int>(option.arrowType);
    key.Direction = static_cast<int>(option.direction);
    key.ParentEnabled = parent->isEnabled();
    key.Ratio = devicePixelRatio();
    key.Geometry = geometry();
    key.ParentSize = parent->size();
    key.IconSize = option.iconSize;
    key.Icon = option.icon.cacheKey();
    key.Palette = option.palette.cacheKey();
    key.ParentPalette = parent->palette().cacheKey();
    key.Font = option.font;
    key.Text = option.text;
    return key;
}

QImage CachedLookToolButton::Behind() const
{
    // In the window's own pixel format, so that every blend rounds alike.
    QImage::Format format = QImage::Format_ARGB32_Premultiplied;
    if (QBackingStore* store = window()->backingStore(); store != nullptr) {
        const QPaintDevice* device = store->paintDevice();
        if (device != nullptr && device->devType() == QInternal::Image)
            format = static_cast<const QImage*>(device)->format();
    }
    const qreal ratio = devicePixelRatio();
    QImage image(size() * ratio, format);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    // The parent alone, as it paints the place of the button.
    parentWidget()->render(&image, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
    return image;
}

QImage CachedLookToolButton::Draw()
{
    QImage image = Behind();
    // The button over it, as QToolButton::paintEvent draws it on a painter
    // begun on the widget.
    QStylePainter painter(&image, this);
    painter.setPen(QPen(palette().brush(foregroundRole()), 1));
    painter.setBackground(palette().brush(backgroundRole()));
    painter.setFont(font());
    QStyleOptionToolButton option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    return image;
}

void CachedLookToolButton::paintEvent(QPaintEvent* event)
{
    const bool opaque = cached_ && ParentOpaque();
    const bool nothingBehind = testAttribute(Qt::WA_OpaquePaintEvent);
    if (nothingBehind != opaque)
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    if (!opaque) {
        // The parent stopped filling itself since the last paint, so this
        // time it painted nothing behind the button: the button does.
        if (nothingBehind)
            QPainter(this).drawImage(QPoint(), Behind());
        QToolButton::paintEvent(event);
        return;
    }
    const LookKey key = KeyNow();
    auto look = std::find_if(looks_.begin(), looks_.end(), [&](const Look& kept) { return kept.Key == key; });
    if (look == looks_.end()) {
        if (looks_.size() >= kMostLooks)
            looks_.erase(looks_.begin());
        looks_.push_back({key, Draw()});
        look = looks_.end() - 1;
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(), look->Image);
}
