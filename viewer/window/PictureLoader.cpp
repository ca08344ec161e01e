#include "PictureLoader.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "NameOrder.h"

namespace viewer {

namespace {

// A backstop for formats whose size is known only while decoding: QImage
// refuses to allocate more than this (32-bit pixels at the cap).
constexpr int kAllocationLimitMegabytes = static_cast<int>(kMaxPicturePixels * 4 / (1024 * 1024));

LoadedPicture Failed(LoadedPicture::Kind kind, const QString& problem)
{
    return LoadedPicture{kind, QImage(), problem};
}

}  // namespace

LoadedPicture LoadPicture(const QString& path, QSize box)
{
    if (!QFileInfo::exists(path))
        return Failed(LoadedPicture::Kind::Missing, QStringLiteral("the file is gone"));
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kAllocationLimitMegabytes);
    const QSize stored = reader.size();  // before the EXIF orientation
    if (stored.isValid() && std::int64_t(stored.width()) * stored.height() > kMaxPicturePixels) {
        return Failed(LoadedPicture::Kind::TooLarge,
                      QStringLiteral("%1 × %2 pixels is more than this viewer decodes (%3 megapixels)")
                          .arg(stored.width())
                          .arg(stored.height())
                          .arg(kMaxPicturePixels / 1'000'000));
    }
    // A decoder that scales (JPEG while decoding, PNG after it) is asked to,
    // unless the picture comes as a palette or 1 bit per pixel: scaled in its
    // own format it would be dithered back into its few colours. Those, and
    // pictures whose format is known only once read, are scaled here once in
    // the display format.
    const QImage::Format decoded = reader.imageFormat();
    const bool decoderScales = reader.supportsOption(QImageIOHandler::ScaledSize) &&
                               decoded != QImage::Format_Invalid && decoded != QImage::Format_Mono &&
                               decoded != QImage::Format_MonoLSB && decoded != QImage::Format_Indexed8;
    if (decoderScales && stored.isValid() && !box.isEmpty()) {
        // The scaled size applies before the orientation, which may swap the
        // sides.
        const bool swaps = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize fitBox = swaps ? box.transposed() : box;
        if (stored.width() > fitBox.width() || stored.height() > fitBox.height())
            reader.setScaledSize(stored.scaled(fitBox, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull())
        return Failed(LoadedPicture::Kind::Unreadable, reader.errorString());
    // One 32-bit format for every picture before it is scaled, turned or
    // cached: palette and 1-bit pictures would otherwise be turned back into
    // their own few colours by dithering.
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (!decoderScales && !box.isEmpty() && (image.width() > box.width() || image.height() > box.height()))
        image = image.scaled(image.size().scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return LoadedPicture{LoadedPicture::Kind::Picture, std::move(image), QString()};
}

QStringList PictureFileNames(const QString& folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        throw std::runtime_error("the image folder '" + folder.toStdString() + "' does not exist");
    if (!dir.isReadable())
        throw std::runtime_error("cannot read the image folder '" + folder.toStdString() + "'");
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    // Only the suffix decides: a file that turns out unreadable or corrupt
    // keeps its place in the show and gets a placeholder.
    QStringList names = dir.entryList(patterns, QDir::Files | QDir::Hidden, QDir::NoSort);
    if (names.isEmpty())
        throw std::runtime_error("the image folder '" + folder.toStdString() + "' holds no pictures");
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const QByteArray x = a.toUtf8();
        const QByteArray y = b.toUtf8();
        return NameBefore(std::string_view(x.constData(), std::size_t(x.size())),
                          std::string_view(y.constData(), std::size_t(y.size())));
    });
    return names;
}

}  // namespace viewer
