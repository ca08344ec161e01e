/*
 * Reads and writes the viewer's few settings through a QSettings object opened anew for each call,
 * so nothing is held in memory between calls.
 */
#include "ViewerPreferences.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "PrivateFiles.h"

namespace viewer {

namespace {

// These names are the keys in the stored file: renaming one loses the value users already have.
const QString kLastFolder = QStringLiteral("LastFolder");
const QString kWebRemote = QStringLiteral("WebRemote");

QSettings Preferences()
{
    // QSettings cannot be copied; returning the temporary directly builds it in the caller.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("tavlore"),
                     QStringLiteral("viewer"));
}

// Without a config folder of the user's (no HOME) nothing is kept: Qt would
// take the file system's root for the home.
bool Kept()
{
    return !tavlore::os::UserConfigFolder().empty();
}

}  // namespace

QString ViewerPreferences::FilePath()
{
    return Preferences().fileName();
}

QString ViewerPreferences::LastFolder()
{
    const QString folder = Kept() ? Preferences().value(kLastFolder).toString() : QString();
    // A folder that is gone reads as empty but stays stored, so it counts again once it is back.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void ViewerPreferences::SetLastFolder(const QString& folder)
{
    if (!Kept())
        return;
    QSettings preferences = Preferences();
    preferences.setValue(kLastFolder, folder);
    preferences.sync();
}

bool ViewerPreferences::WebRemote()
{
    return Preferences().value(kWebRemote, true).toBool();
}

void ViewerPreferences::SetWebRemote(bool on)
{
    QSettings preferences = Preferences();
    preferences.setValue(kWebRemote, on);
    preferences.sync();
}

}  // namespace viewer
