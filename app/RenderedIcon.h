#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>

// An icon kept as one PNG file per pixel size: <path>-<pixels>.png, and
// <path>-disabled-<pixels>.png when it has a disabled look. It hands out the
// file for the device pixels asked for (the smallest that covers them,
// scaled down only when none has exactly that size) and reads only the files
// that are used, when they are used.
QIcon PngSizesIcon(const QString& path, const QList<int>& pixelSizes, bool hasDisabledLook);

// A symbol drawn from its SVG source at build time once per common
// device-pixel ratio (app/tools/RenderIcons.cpp), with its disabled look:
// :/icons/<name>-<pixels>.png. It stays as sharp as the SVG at each of them.
QIcon RenderedIcon(const QString& name, int logicalSize);

// A PNG file read by Qt's own reader. Guessing the format instead (QPixmap's
// load) first asks, and so loads, every image-format plug-in.
QPixmap ReadPng(const QString& path);
