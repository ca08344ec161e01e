/*
 * Paints a demo picture by arithmetic alone: a diagonal two-colour gradient, five glows over it,
 * then the number and the name on top. The slide number chooses the hues and the places and radii
 * of the glows, so a number gives the same layout each time.
 */
#include "DemoSlides.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace viewer {

QImage DrawDemoSlide(int number, const QString& name, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // Each slide its own pair of hues, spread around the colour wheel.
    const int hue = (number * 137) % 360;
    // Steps of 137 degrees, wrapped at 360, keep neighbours apart: slide 1 starts at hue 137,
    // slide 2 at 274, slide 3 at 51.
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, QColor::fromHsv(hue, 200, 250));
    sky.setColorAt(1, QColor::fromHsv((hue + 60) % 360, 230, 120));
    painter.fillRect(image.rect(), sky);

    const int unit = std::min(size.width(), size.height());
    for (int i = 0; i < 5; ++i) {
        // Slide 1, glow 0 at 1600 × 1000: centre (240, 400), radius 110.
        const QPointF centre(size.width() * (0.15 + 0.18 * i), size.height() * (0.3 + 0.1 * ((i + number) % 4)));
        const qreal radius = unit * (0.08 + 0.03 * ((i * 7 + number) % 5));
        QRadialGradient glow(centre, radius);
        glow.setColorAt(0, QColor::fromHsv((hue + 180 + 25 * i) % 360, 180, 255, 220));
        glow.setColorAt(1, QColor::fromHsv((hue + 180 + 25 * i) % 360, 180, 255, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(centre, radius, radius);
    }

    QFont numberFont(QStringLiteral("DejaVu Sans"));
    numberFont.setBold(true);
    numberFont.setPixelSize(unit / 2);
    painter.setFont(numberFont);
    painter.setPen(QColor(255, 255, 255, 230));
    // Cutting unit / 6 off the bottom lifts the centred number by half that, leaving room for the
    // name.
    painter.drawText(image.rect().adjusted(0, 0, 0, -unit / 6), Qt::AlignCenter, QString::number(number));

    QFont nameFont(QStringLiteral("DejaVu Sans"));
    nameFont.setPixelSize(std::max(10, unit / 16));
    painter.setFont(nameFont);
    painter.drawText(image.rect().adjusted(unit / 20, 0, -unit / 20, -unit / 12), Qt::AlignHCenter | Qt::AlignBottom,
                     name);
    return image;
}

}  // namespace viewer
