#include "PairingOverlay.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include <qrcodegen.hpp>

#include "tether/TetheringSettings.h"

namespace viewer {

namespace {

const QString kInstruction = QStringLiteral("Pair Tavlore with this viewer: ");
constexpr qreal kCodeScale = 1.6;  // the code is larger than the words before it
constexpr int kNoteFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
constexpr int kQuietZone = 4;  // modules of white around a QR code

// `text` as a QR code, one pixel per module, black on white with its quiet
// zone; medium error correction, so a screen's glare does not spoil it.
QImage DrawQrCode(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const auto qr = qrcodegen::QrCode::encodeText(utf8.constData(), qrcodegen::QrCode::Ecc::MEDIUM);
    const int side = qr.getSize() + 2 * kQuietZone;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < qr.getSize(); ++y)
        for (int x = 0; x < qr.getSize(); ++x)
            if (qr.getModule(x, y))
                image.setPixel(x + kQuietZone, y + kQuietZone, qRgb(0, 0, 0));
    return image;
}

// The width of `text` in `font` at a pixel size of 100.
qreal WidthAt100(QFont font, const QString& text)
{
    font.setPixelSize(100);
    return QFontMetricsF(font).horizontalAdvance(text);
}

}  // namespace

QString GroupedPairingCode(const QString& code)
{
    return QString::fromStdString(tether::FormatPairingCode(code.toStdString()));
}

// Where everything goes at the overlay's present size: a dark band across
// the middle, the name at its top, the instruction and the larger code below
// it on one line, as large as the width allows, and the note under them;
// with the web remote, the QR code at the band's left, these beside it and
// the web remote's two lines under them.
struct PairingOverlay::Layout {
    QRectF Band;
    QRectF Text;  // where the name, the line, the note and the web lines go
    QFont Words, Code, Name, Web;
    qreal Baseline = 0;  // of the instruction and the code
    QRectF Note;         // empty without a note
    QRectF Qr;           // empty without the web remote
    QRectF WebLines;     // likewise
};

PairingOverlay::Layout PairingOverlay::Arrange() const
{
    Layout layout;
    // The QR code pairs a phone, so it is on the screen only with the code.
    const bool web = !qrCode_.isNull() && codeShown_;
    // The QR code takes whole pixels per module, at least two.
    const int modules = web ? qrCode_.width() : 1;
    const qreal qrSide =
        web ? modules * std::max(2.0, std::floor(std::min(height() * 0.42, width() * 0.3) / modules)) : 0;
    const qreal margin = qrSide * 0.08;
    const qreal beside = web ? qrSide + 2 * margin : 0;  // the QR code's part of the band's width

    layout.Words = font();
    layout.Code = font();
    layout.Code.setBold(true);
    const qreal lineAt100 = codeShown_
                                ? WidthAt100(layout.Words, kInstruction) + kCodeScale * WidthAt100(layout.Code, code_)
                                : WidthAt100(layout.Words, instead_);
    const int size =
        std::max(8, std::min(int(height() / 8 / kCodeScale), int(100 * (width() * 0.86 - beside) / lineAt100)));
    layout.Words.setPixelSize(size);
    layout.Code.setPixelSize(int(size * kCodeScale));
    layout.Name = font();
    layout.Name.setPixelSize(std::max(8, size * 8 / 10));
    layout.Web = font();
    layout.Web.setPixelSize(std::max(8, size * 7 / 10));

    const qreal codeHeight = size * kCodeScale;
    const qreal left = width() * 0.04;
    const qreal bandWidth = width() * 0.92;
    const qreal textWidth = bandWidth - beside;
    qreal noteHeight = 0;
    if (!note_.isEmpty()) {
        const QRectF room(0, 0, textWidth * 0.9, height());
        noteHeight = QFontMetricsF(layout.Name).boundingRect(room, kNoteFlags, note_).height() + size * 0.5;
    }
    const qreal webHeight = web ? layout.Web.pixelSize() * 3.2 : 0;
    const qreal textHeight = codeHeight * 2.4 + noteHeight + webHeight;
    const qreal bandHeight = std::max(textHeight, qrSide + 2 * margin);
    layout.Band = QRectF(left, (height() - bandHeight) / 2, bandWidth, bandHeight);
    layout.Text = QRectF(left + beside, layout.Band.center().y() - textHeight / 2, textWidth, textHeight);
    layout.Baseline = layout.Text.top() + codeHeight * 1.95;
    if (noteHeight > 0)
        layout.Note = QRectF(layout.Text.left() + textWidth * 0.05, layout.Text.top() + codeHeight * 2.4,
                             textWidth * 0.9, noteHeight - size * 0.5);
    if (web) {
        layout.Qr = QRectF(left + margin, layout.Band.center().y() - qrSide / 2, qrSide, qrSide);
        layout.WebLines =
            QRectF(layout.Text.left(), layout.Text.top() + codeHeight * 2.4 + noteHeight, textWidth, webHeight);
    }
    return layout;
}

PairingOverlay::PairingOverlay(const QString& viewerName, const QString& code, QWidget* parent)
    : QWidget(parent), name_(viewerName), code_(GroupedPairingCode(code)), line_(kInstruction + code_)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Pairing code"));
    Describe();
}

void PairingOverlay::ShowCode()
{
    codeShown_ = true;
    Describe();
    update();
}

void PairingOverlay::ShowInstead(const QString& words)
{
    codeShown_ = false;
    instead_ = words;
    Describe();
    update();
}

void PairingOverlay::SetNote(const QString& note)
{
    note_ = note;
    Describe();
    update();
}

void PairingOverlay::SetWebRemote(const QString& pairingLink, const QString& address, std::size_t phones)
{
    qrCode_ = pairingLink.isEmpty() ? QImage() : DrawQrCode(pairingLink);
    webAddress_ = pairingLink.isEmpty() ? QString() : address;
    webPhones_ = phones == 0   ? QStringLiteral("no phone linked")
                 : phones == 1 ? QStringLiteral("1 phone linked")
                               : QStringLiteral("%1 phones linked").arg(phones);
    webLine_ = pairingLink.isEmpty()
                   ? QString()
                   : QStringLiteral("Phones: scan the code, or open %1 · %2").arg(webAddress_, webPhones_);
    Describe();
    update();
}

void PairingOverlay::Describe()
{
    QString description = Line() + QStringLiteral(" (viewer %1)").arg(name_);
    if (!note_.isEmpty())
        description += QStringLiteral(". ") + note_;
    if (!webLine_.isEmpty())
        description += QStringLiteral(". ") + webLine_;
    setAccessibleDescription(description);
}

QRect PairingOverlay::Band() const
{
    return Arrange().Band.toAlignedRect();
}

void PairingOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Layout layout = Arrange();
    const QRectF& band = layout.Band;
    const int size = layout.Words.pixelSize();
    QPainterPath rounded;
    rounded.addRoundedRect(band, size * 0.5, size * 0.5);
    painter.fillPath(rounded, QColor(16, 16, 16, 235));
    painter.setPen(QPen(QColor(255, 196, 0), std::max(2, size / 10)));
    painter.drawPath(rounded);

    if (!layout.Qr.isEmpty()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);  // crisp modules
        painter.drawImage(layout.Qr, qrCode_);
    }

    const QRectF& text = layout.Text;
    painter.setFont(layout.Name);
    painter.setPen(QColor(210, 210, 210));
    const QString name = QFontMetrics(layout.Name).elidedText(name_, Qt::ElideRight, int(text.width() * 0.9));
    painter.drawText(text.adjusted(0, size * 0.35, 0, 0), Qt::AlignHCenter | Qt::AlignTop, name);

    // The line (or the words in its place), centred, on one baseline.
    const QString words = codeShown_ ? kInstruction : instead_;
    const qreal wordsWidth = QFontMetricsF(layout.Words).horizontalAdvance(words);
    const qreal codeWidth = codeShown_ ? QFontMetricsF(layout.Code).horizontalAdvance(code_) : 0;
    const qreal left = text.center().x() - (wordsWidth + codeWidth) / 2;
    painter.setFont(layout.Words);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(left, layout.Baseline), words);
    if (codeShown_) {
        painter.setFont(layout.Code);
        painter.setPen(QColor(255, 214, 64));
        painter.drawText(QPointF(left + wordsWidth, layout.Baseline), code_);
    }

    if (!layout.Note.isEmpty()) {
        painter.setFont(layout.Name);
        painter.setPen(QColor(255, 170, 120));
        painter.drawText(layout.Note, kNoteFlags, note_);
    }

    if (!layout.WebLines.isEmpty()) {
        painter.setFont(layout.Web);
        painter.setPen(QColor(200, 220, 235));
        const QString open = QStringLiteral("Phones: scan the code, or open %1").arg(webAddress_);
        painter.drawText(layout.WebLines, Qt::AlignHCenter | Qt::AlignTop,
                         QFontMetrics(layout.Web).elidedText(open, Qt::ElideMiddle, int(text.width() * 0.95)));
        painter.setPen(QColor(150, 170, 185));
        painter.drawText(layout.WebLines.adjusted(0, layout.Web.pixelSize() * 1.4, 0, 0),
                         Qt::AlignHCenter | Qt::AlignTop, webPhones_);
    }
}

}  // namespace viewer
