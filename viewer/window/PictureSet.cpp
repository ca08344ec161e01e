/*
 * Turns the paths a person gives, or the built-in demo list, into the list of pictures to show.
 * PicturesOf sorts out files and folders and leaves the folders to PicturesOfFolder. What goes
 * wrong comes back as text in Problem instead of as an exception, so callers check that field
 * before using the paths.
 */
#include "PictureSet.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <stdexcept>

#include "ImageList.h"
#include "PictureLoader.h"

namespace viewer {

namespace {

PictureSet WithProblem(const QString& folder, const QString& problem)
{
    PictureSet set;
    set.Folder = folder;
    set.Problem = problem;
    return set;
}

// Judges by the suffix after the last dot, in any case ("a.JPG" counts as jpg); the file is not
// opened.
bool IsReadablePicture(const QFileInfo& file)
{
    return ReadableFormats().contains(file.suffix().toLower());
}

}  // namespace

QStringList PictureSet::Names() const
{
    // Demo entries are bare names already, with no folder to strip.
    if (Demo)
        return Paths;
    QStringList names;
    for (const QString& path : Paths)
        names << QFileInfo(path).fileName();
    return names;
}

PictureSet DemoPictures()
{
    PictureSet set;
    set.Demo = true;
    for (const std::string& name : DemoImageNames())
        set.Paths << QString::fromStdString(name);
    return set;
}

PictureSet PicturesOfFolder(const QString& folder)
{
    const QFileInfo info(folder);
    const QString path = info.absoluteFilePath();
    if (!info.exists())
        return WithProblem(path, QStringLiteral("The folder \"%1\" does not exist").arg(folder));
    if (!info.isDir())
        return WithProblem(path, QStringLiteral("\"%1\" is not a folder").arg(folder));
    PictureSet set;
    set.Folder = path;
    try {
        const QDir dir(path);
        for (const QString& name : PictureFileNames(path))
            set.Paths << dir.filePath(name);
    } catch (const std::runtime_error& error) {
        set.Problem = QString::fromStdString(error.what());
        // The caught messages start in lower case ("the image folder ...") and are never empty, so
        // the first character exists.
        set.Problem[0] = set.Problem[0].toUpper();
    }
    return set;
}

PictureSet PicturesOf(const QStringList& paths)
{
    if (paths.size() == 1 && QFileInfo(paths[0]).isFile()) {
        // One picture: its folder, from that picture on.
        const QFileInfo file(paths[0]);
        if (!IsReadablePicture(file))
            return WithProblem(file.absolutePath(), QStringLiteral("\"%1\" is not a picture").arg(paths[0]));
        PictureSet set = PicturesOfFolder(file.absolutePath());
        // The third file of the folder gives First = 2. A file the listing lacks gives -1 from
        // indexOf, raised to 0, so the show starts at the beginning.
        set.First = std::max(0, int(set.Paths.indexOf(file.absoluteFilePath())));
        return set;
    }
    PictureSet set;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            const PictureSet folder = PicturesOfFolder(path);
            // One bad folder or file gives up the whole set: its problem is returned without the
            // paths gathered so far.
            if (!folder.Problem.isEmpty())
                return folder;
            set.Paths << folder.Paths;
        } else if (!info.exists()) {
            return WithProblem(info.absolutePath(), QStringLiteral("\"%1\" does not exist").arg(path));
        } else if (!IsReadablePicture(info)) {
            return WithProblem(info.absolutePath(), QStringLiteral("\"%1\" is not a picture").arg(path));
        } else {
            set.Paths << info.absoluteFilePath();
        }
        // With several paths, the first one decides the folder.
        if (set.Folder.isEmpty())
            set.Folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    }
    // Reached without paths only for an empty argument list, as each accepted entry adds at least
    // one picture.
    if (set.Paths.isEmpty() && set.Problem.isEmpty())
        set.Problem = QStringLiteral("No pictures to show");
    return set;
}

QStringList ReadableFormats()
{
    QStringList formats;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        formats << QString::fromLatin1(format).toLower();
    // Lower-casing can make two format names equal, so duplicates go after it.
    formats.removeDuplicates();
    formats.sort();
    return formats;
}

}  // namespace viewer
