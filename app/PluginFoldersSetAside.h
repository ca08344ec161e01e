#pragma once

#include <QCoreApplication>
#include <QStringList>

// While it lives, Qt finds no plug-in in its plug-in folders; they are back
// once it ends. Qt reads an image file by asking every image-format plug-in
// first whether it reads the file, which loads them all (and the SVG and JPEG
// libraries with them), even for a PNG file, which only Qt's own reader
// reads. The main window's controls read only PNG files (the style sheet's
// check mark, the menu bar's extension button), so they are made, shown and
// first drawn with the folders set aside. A plug-in loaded before stays
// loaded; the folders are searched again when they come back.
class PluginFoldersSetAside {
public:
    PluginFoldersSetAside() : folders_(QCoreApplication::libraryPaths()) { QCoreApplication::setLibraryPaths({}); }
    ~PluginFoldersSetAside() { QCoreApplication::setLibraryPaths(folders_); }
    PluginFoldersSetAside(const PluginFoldersSetAside&) = delete;
    PluginFoldersSetAside& operator=(const PluginFoldersSetAside&) = delete;

private:
    QStringList folders_;
};
