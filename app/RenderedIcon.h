#pragma once

#include <QIcon>
#include <QString>

// An icon drawn from its SVG source at build time as one PNG file per scale
// (resources :/icons/<name>-<pixels>.png and <name>-disabled-<pixels>.png,
// see app/tools/RenderIcons.cpp). It hands out the file drawn for the device
// pixels asked for, so the symbol stays as sharp as the SVG at every
// device-pixel ratio, and reads only the files that are used.
QIcon RenderedIcon(const QString& name, int logicalSize);
