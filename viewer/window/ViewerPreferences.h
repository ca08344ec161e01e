#pragma once

#include <QString>

namespace viewer {

// The viewer window's own preferences, kept in
// $XDG_CONFIG_HOME/tavlore/viewer.conf (~/.config/tavlore/viewer.conf): the
// last folder whose pictures it showed, and whether the web remote is on
// (the context menu's switch; on unless turned off there). Without HOME
// nothing is kept.
class ViewerPreferences {
public:
    static QString FilePath();
    // The folder shown last, when it still exists; empty otherwise.
    static QString LastFolder();
    static void SetLastFolder(const QString& folder);
    static bool WebRemote();
    static void SetWebRemote(bool on);
};

}  // namespace viewer
