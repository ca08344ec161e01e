#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace viewer {

// Pictures with more pixels than this are not decoded (memory cap).
inline constexpr std::int64_t kMaxPicturePixels = 256'000'000;

// One picture as the window shows it: decoded, or why it cannot be.
struct LoadedPicture {
    enum class Kind {
        Picture,     // Image holds it
        Unreadable,  // corrupt, unknown format or unreadable file: Problem says why
        TooLarge,    // beyond kMaxPicturePixels: Problem says how large
        Missing,     // the file is gone
    };
    Kind What = Kind::Picture;
    QImage Image;
    QString Problem;
};

// Decodes the picture at `path` with its EXIF orientation applied, into
// Format_RGB32 (Format_ARGB32_Premultiplied when it has alpha), scaled down
// (never up) to fit `box` with its proportions kept; an empty box keeps the
// full size. Safe on any thread.
LoadedPicture LoadPicture(const QString& path, QSize box);

// The names of the files in `folder` whose suffix names a format Qt reads,
// sorted by name (NameBefore). Raises std::runtime_error naming the folder when it is
// missing or unreadable, or holds no such file.
QStringList PictureFileNames(const QString& folder);

}  // namespace viewer
