#pragma once

#include <QString>
#include <QStringList>

namespace viewer {

// The pictures the window shows, and where they came from.
struct PictureSet {
    QString Folder;     // the folder they are in (messages, remembered); empty for the demo slides
    QStringList Paths;  // the pictures in show order; the demo slides' names for the demo
    int First = 0;      // index into Paths of the picture shown first
    QString Problem;    // when not empty, the one line shown instead of pictures
    bool Demo = false;  // the built-in demo slides, drawn

    // The pictures as the show and the remote name them: their file names.
    QStringList Names() const;
};

// The built-in demo slides.
PictureSet DemoPictures();

// The pictures of one folder, sorted by name. A missing folder, a file and a
// folder without pictures give a set with a Problem naming it.
PictureSet PicturesOfFolder(const QString& folder);

// What folders and files name, as given on the command line or dropped on the
// window: one picture opens its folder at that picture; several paths show
// the pictures of each, in the order given (each folder's sorted by name).
// A path that does not exist, or names no picture, gives a Problem.
PictureSet PicturesOf(const QStringList& paths);

// The file name suffixes of the picture formats this build reads, sorted.
QStringList ReadableFormats();

}  // namespace viewer
