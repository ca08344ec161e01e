/*
 * Draws a picture, a placeholder card or a line of text on black, with a short-lived badge over
 * it. Each Show method replaces the state and ends in Changed, which sets unpainted_ and asks for
 * a repaint; paintEvent then draws fitted_ if there is one, else text_. Scaling happens ahead of
 * painting, in FitPicture, for a new picture and for a new view size.
 */
#include "PictureView.h"

#include <QPainter>
#include <QTransform>

namespace viewer {

namespace {

constexpr int kMarkMilliseconds = 1500;

}  // namespace

PictureView::PictureView(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Picture"));
    // Qt no longer clears the background, so paintEvent has to fill the whole rect before it
    // draws.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(160, 120);
    markTimer_.setSingleShot(true);
    markTimer_.setInterval(kMarkMilliseconds);
    // The running timer is what makes the badge visible, so its end needs just a repaint.
    // unpainted_ stays as it is: taking the badge away is not new content.
    connect(&markTimer_, &QTimer::timeout, this, [this] { update(); });
}

void PictureView::ShowPicture(const QImage& image, int quarterTurns, const QString& name)
{
    image_ = image;
    quarterTurns_ = quarterTurns;
    text_.clear();
    placeholder_ = false;
    FitPicture();
    Changed(name);
}

void PictureView::ShowPlaceholder(const QString& name, const QString& problem)
{
    image_ = QImage();
    // paintEvent prefers fitted_ to text_, so a pixmap left here would hide the message.
    fitted_ = QPixmap();
    text_ = QStringLiteral("Cannot show \"%1\"\n%2").arg(name, problem);
    placeholder_ = true;
    Changed(text_);
}

void PictureView::ShowLine(const QString& text)
{
    image_ = QImage();
    fitted_ = QPixmap();
    text_ = text;
    placeholder_ = false;
    Changed(text_);
}

void PictureView::FlashMark()
{
    markTimer_.start();
    unpainted_ = true;
    update();
}

void PictureView::KeepTextClearOf(const QRect& area)
{
    if (area == keptClear_)
        return;
    keptClear_ = area;
    if (!text_.isEmpty())
        update();
}

QRect PictureView::TextArea() const
{
    if (!keptClear_.intersects(rect()))
        return rect();
    // In a view 600 high with y 400 to 599 kept clear, above is 400 high and below 600 - 599 - 1 =
    // 0, so the text goes above.
    const QRect above(0, 0, width(), keptClear_.top());
    const QRect below(0, keptClear_.bottom() + 1, width(), height() - keptClear_.bottom() - 1);
    return above.height() > below.height() ? above : below;
}

QSize PictureView::DecodeBox(int quarterTurns) const
{
    // A view of 800 × 600 at ratio 2 gives 1600 × 1200, and 1200 × 1600 for an odd turn. A turn of
    // -1 leaves remainder -1, which counts as odd too.
    const QSize box = (QSizeF(size()) * devicePixelRatioF()).toSize();
    return quarterTurns % 2 ? box.transposed() : box;
}

void PictureView::Changed(const QString& description)
{
    setAccessibleDescription(description);
    unpainted_ = true;
    update();
}

void PictureView::FitPicture()
{
    if (image_.isNull())
        return;
    const QImage turned = quarterTurns_ ? image_.transformed(QTransform().rotate(90 * quarterTurns_)) : image_;
    const qreal ratio = devicePixelRatioF();
    // This enlarges as well as shrinks: 400 × 300 in a view of 800 × 800 device pixels becomes 800
    // × 600.
    const QSize target = turned.size().scaled((QSizeF(size()) * ratio).toSize(), Qt::KeepAspectRatio);
    fitted_ = QPixmap::fromImage(
        turned.size() == target ? turned : turned.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    fitted_.setDevicePixelRatio(ratio);
}

void PictureView::resizeEvent(QResizeEvent*)
{
    FitPicture();
}

void PictureView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!fitted_.isNull()) {
        const QSizeF shown = fitted_.deviceIndependentSize();
        painter.drawPixmap(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), fitted_);
    } else if (!text_.isEmpty()) {
        const QRect area = TextArea();
        if (placeholder_) {  // a grey card with a broken frame where the picture would be
            const QRect card =
                area.adjusted(area.width() / 6, area.height() / 5, -area.width() / 6, -area.height() / 5);
            painter.fillRect(card, QColor(48, 48, 52));
            painter.setPen(QPen(QColor(120, 120, 128), 2, Qt::DashLine));
            painter.drawRect(card.adjusted(8, 8, -8, -8));
        }
        QFont font = painter.font();
        font.setPixelSize(std::max(14, height() / 30));
        painter.setFont(font);
        painter.setPen(QColor(220, 220, 220));
        painter.drawText(area.adjusted(20, 8, -20, -8), Qt::AlignCenter | Qt::TextWordWrap, text_);
    }
    if (MarkVisible()) {
        const QRect badge(width() - 150, 16, 134, 40);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 196, 0, 230));
        painter.drawRoundedRect(badge, 8, 8);
        painter.setPen(Qt::black);
        QFont font = painter.font();
        font.setPixelSize(20);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(badge, Qt::AlignCenter, QStringLiteral("★ Marked"));
    }
    if (unpainted_) {
        // Cleared before the signal, so that a slot which shows something new sets it again for
        // the next paint.
        unpainted_ = false;
        emit Painted();
    }
}

}  // namespace viewer
