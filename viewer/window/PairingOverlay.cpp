#include "PairingOverlay.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace viewer {

namespace {

const QString kInstruction = QStringLiteral("Pair Tavlore with this viewer: ");
constexpr qreal kCodeScale = 1.6;  // the code is larger than the words before it

// The width of `text` in `font` at a pixel size of 100.
qreal WidthAt100(QFont font, const QString& text)
{
    font.setPixelSize(100);
    return QFontMetricsF(font).horizontalAdvance(text);
}

}  // namespace

QString GroupedPairingCode(const QString& code)
{
    if (code.size() != 10)
        return code;
    return code.left(5) + QLatin1Char('-') + code.mid(5);
}

PairingOverlay::PairingOverlay(const QString& viewerName, const QString& code, QWidget* parent)
    : QWidget(parent), name_(viewerName), code_(GroupedPairingCode(code)), line_(kInstruction + code_)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Pairing code"));
    setAccessibleDescription(line_ + QStringLiteral(" (viewer %1)").arg(name_));
}

void PairingOverlay::paintEvent(QPaintEvent*)
{
    // A dark band across the middle of the picture: the name above, the
    // instruction and the larger code below it on one line, as large as the
    // width allows.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont wordsFont = font();
    QFont codeFont = font();
    codeFont.setBold(true);
    const qreal lineAt100 = WidthAt100(wordsFont, kInstruction) + kCodeScale * WidthAt100(codeFont, code_);
    const int size = std::max(8, std::min(int(height() / 8 / kCodeScale), int(100 * width() * 0.86 / lineAt100)));
    wordsFont.setPixelSize(size);
    codeFont.setPixelSize(int(size * kCodeScale));
    QFont nameFont = font();
    nameFont.setPixelSize(std::max(8, size * 8 / 10));

    const qreal codeHeight = size * kCodeScale;
    const QRectF band(width() * 0.04, (height() - codeHeight * 2.4) / 2, width() * 0.92, codeHeight * 2.4);
    QPainterPath rounded;
    rounded.addRoundedRect(band, size * 0.5, size * 0.5);
    painter.fillPath(rounded, QColor(16, 16, 16, 235));
    painter.setPen(QPen(QColor(255, 196, 0), std::max(2, size / 10)));
    painter.drawPath(rounded);

    painter.setFont(nameFont);
    painter.setPen(QColor(210, 210, 210));
    const QString name = QFontMetrics(nameFont).elidedText(name_, Qt::ElideRight, int(band.width() * 0.9));
    painter.drawText(band.adjusted(0, size * 0.35, 0, 0), Qt::AlignHCenter | Qt::AlignTop, name);

    // The line, centred, on one baseline.
    const qreal wordsWidth = QFontMetricsF(wordsFont).horizontalAdvance(kInstruction);
    const qreal codeWidth = QFontMetricsF(codeFont).horizontalAdvance(code_);
    const qreal left = band.center().x() - (wordsWidth + codeWidth) / 2;
    const qreal baseline = band.bottom() - codeHeight * 0.45;
    painter.setFont(wordsFont);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(left, baseline), kInstruction);
    painter.setFont(codeFont);
    painter.setPen(QColor(255, 214, 64));
    painter.drawText(QPointF(left + wordsWidth, baseline), code_);
}

}  // namespace viewer
