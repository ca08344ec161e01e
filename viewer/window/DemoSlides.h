#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace viewer {

// The size the demo slides are drawn at.
inline constexpr QSize kDemoSlideSize(1600, 1000);

// A colourful numbered slide with its name written on it: the demo pictures
// (drawn at build time) and the pictures of the built-in demo list (drawn
// when no folder is given). Needs a QGuiApplication for its fonts.
QImage DrawDemoSlide(int number, const QString& name, QSize size);

}  // namespace viewer
