#include "PairingOverlay.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace viewer {

namespace {

const QString kInstruction = QStringLiteral("Pair Tavlore with this viewer: ");

// The largest pixel size at which `text` in `font` fits `width`, at most `most`.
int FittingPixelSize(QFont font, const QString& text, qreal width, int most)
{
    font.setPixelSize(100);
    const qreal at100 = QFontMetricsF(font).horizontalAdvance(text);
    return std::max(8, std::min(most, int(100 * width / std::max<qreal>(at100, 1))));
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
    // instruction with the code in bold below, as large as the width allows.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont lineFont = font();
    lineFont.setBold(true);
    const int lineSize = FittingPixelSize(lineFont, line_, width() * 0.86, height() / 9);
    lineFont.setPixelSize(lineSize);
    QFont nameFont = font();
    nameFont.setPixelSize(std::max(8, lineSize * 6 / 10));

    const int bandHeight = lineSize * 3;
    const QRectF band(width() * 0.04, (height() - bandHeight) / 2.0, width() * 0.92, bandHeight);
    QPainterPath rounded;
    rounded.addRoundedRect(band, lineSize * 0.4, lineSize * 0.4);
    painter.fillPath(rounded, QColor(0, 0, 0, 200));
    painter.setPen(QPen(QColor(255, 196, 0), std::max(2, lineSize / 12)));
    painter.drawPath(rounded);

    painter.setFont(nameFont);
    painter.setPen(QColor(200, 200, 200));
    const QString name = QFontMetrics(nameFont).elidedText(name_, Qt::ElideRight, int(band.width() * 0.9));
    painter.drawText(band.adjusted(0, lineSize * 0.3, 0, 0), Qt::AlignHCenter | Qt::AlignTop, name);
    painter.setFont(lineFont);
    painter.setPen(Qt::white);
    painter.drawText(band.adjusted(0, 0, 0, -lineSize * 0.35), Qt::AlignHCenter | Qt::AlignBottom, line_);
}

}  // namespace viewer
