// Pictures of every storage kind keep their colours when the viewer window
// decodes, scales and turns them: each file holds one colour in its top-left
// quarter and another in the rest, so the corner that holds the first colour
// tells the turn, and a dithered or mis-coloured picture shows in the samples.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>

#include "PictureLoader.h"
#include "PictureView.h"

namespace viewer {
namespace {

constexpr int kSide = 64;

// The two colours of a picture and how it is stored.
struct Kind {
    const char* Name;
    const char* Suffix;
    QColor Corner, Rest;
    std::function<QImage(const QImage&)> Store;  // from the 32-bit drawing
    int Tolerance;                               // per channel, for lossy formats
};

QImage Drawn(QColor corner, QColor rest)
{
    QImage image(kSide, kSide, QImage::Format_ARGB32);
    image.fill(rest);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);  // the colour as it is, alpha included
    painter.fillRect(0, 0, kSide / 2, kSide / 2, corner);
    painter.end();
    return image;
}

// The drawing's two colours kept exactly in a palette of their own.
QImage Paletted(const QImage& drawn, QImage::Format format)
{
    const QList<QRgb> palette{drawn.pixel(0, 0), drawn.pixel(kSide - 1, kSide - 1)};
    return drawn.convertToFormat(format, palette);
}

const QColor kRed(220, 30, 40), kBlue(20, 60, 200), kGreen(30, 180, 60), kDarkGrey(60, 60, 60),
    kLightGrey(200, 200, 200), kHalfOrange(255, 140, 0, 128), kOpaqueTeal(0, 128, 128);

const Kind kKinds[] = {
    {"1-bit palette", "png", kRed, kBlue, [](const QImage& d) { return Paletted(d, QImage::Format_Mono); }, 0},
    {"8-bit palette", "png", kGreen, kRed, [](const QImage& d) { return Paletted(d, QImage::Format_Indexed8); }, 0},
    {"grey", "png", kDarkGrey, kLightGrey, [](const QImage& d) { return d.convertToFormat(QImage::Format_Grayscale8); },
     0},
    {"16-bit", "png", kBlue, kGreen, [](const QImage& d) { return d.convertToFormat(QImage::Format_RGBX64); }, 0},
    {"with alpha", "png", kHalfOrange, kOpaqueTeal, [](const QImage& d) { return d; }, 0},
    {"JPEG", "jpg", kRed, kGreen, [](const QImage& d) { return d.convertToFormat(QImage::Format_RGB32); }, 24},
};

// Where the corner colour lies after `quarterTurns` clockwise turns, as
// (column, row) of the 2 by 2 quarters.
QPoint CornerQuarter(int quarterTurns)
{
    const QPoint corners[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    return corners[quarterTurns];
}

// The colour as the view shows it: over black, where there is alpha.
QColor OverBlack(QColor c)
{
    const double a = c.alphaF();
    return QColor(int(c.red() * a + 0.5), int(c.green() * a + 0.5), int(c.blue() * a + 0.5));
}

bool Near(QColor seen, QColor wanted, int tolerance)
{
    return std::abs(seen.red() - wanted.red()) <= tolerance + 1 &&
           std::abs(seen.green() - wanted.green()) <= tolerance + 1 &&
           std::abs(seen.blue() - wanted.blue()) <= tolerance + 1;
}

TEST(PictureKinds, EveryStorageKindKeepsItsColoursDecodedScaledAndTurned)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    PictureView view;
    view.resize(200, 200);  // square: the turned picture fills it
    for (const Kind& kind : kKinds) {
        const QString path = folder.filePath(QStringLiteral("%1.%2").arg(kind.Name, kind.Suffix));
        const QImage stored = kind.Store(Drawn(kind.Corner, kind.Rest));
        QImageWriter writer(path);
        writer.setQuality(95);
        ASSERT_TRUE(writer.write(stored)) << kind.Name << ": " << writer.errorString().toStdString();

        // Decoded whole, and scaled down as for a view smaller than the
        // picture: at 30 of 64 pixels Qt's PNG decoder, scaling a 1-bit
        // picture itself, gives it back in black and white.
        for (const int side : {kSide, 30}) {
            const LoadedPicture picture = LoadPicture(path, side == kSide ? QSize() : QSize(side, side));
            ASSERT_EQ(picture.What, LoadedPicture::Kind::Picture) << kind.Name << ": " << picture.Problem.toStdString();
            EXPECT_EQ(picture.Image.size(), QSize(side, side)) << kind.Name;
            EXPECT_TRUE(picture.Image.format() == QImage::Format_RGB32 ||
                        picture.Image.format() == QImage::Format_ARGB32_Premultiplied)
                << kind.Name << ": format " << picture.Image.format();

            for (int turns = 0; turns < 4; ++turns) {
                view.ShowPicture(picture.Image, turns, QString::fromUtf8(kind.Name));
                const QImage shown = view.grab().toImage();
                const QPoint corner = CornerQuarter(turns);
                for (int column = 0; column < 2; ++column) {
                    for (int row = 0; row < 2; ++row) {
                        const QColor wanted = OverBlack(QPoint(column, row) == corner ? kind.Corner : kind.Rest);
                        // Sampled well inside the quarter, away from the edges
                        // that smooth scaling blends.
                        const QPoint at(shown.width() * (1 + 2 * column) / 4, shown.height() * (1 + 2 * row) / 4);
                        const QColor seen = shown.pixelColor(at);
                        EXPECT_TRUE(Near(seen, wanted, kind.Tolerance))
                            << kind.Name << " at " << side << " pixels, " << turns << " quarter turns, quarter ("
                            << column << ", " << row << "): seen " << seen.name().toStdString() << ", wanted "
                            << wanted.name().toStdString();
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace viewer
