/*
 * Stores one value in the user's settings file, opening it anew for each call, so no state is
 * shared between the static methods.
 */
#include "ViewerPreferences.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace viewer {

namespace {

const QString kLastFolder = QStringLiteral("LastFolder");

QSettings Preferences()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("tavlore"),
                     QStringLiteral("viewer"));
}

}  // namespace

QString ViewerPreferences::FilePath()
{
    return Preferences().fileName();
}

QString ViewerPreferences::LastFolder()
{
    const QString folder = Preferences().value(kLastFolder).toString();
    // A folder that is gone is only passed over, not erased: it counts again once it is back.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void ViewerPreferences::SetLastFolder(const QString& folder)
{
    QSettings preferences = Preferences();
    preferences.setValue(kLastFolder, folder);
    // Writes now instead of leaving it to Qt.
    preferences.sync();
}

}  // namespace viewer
