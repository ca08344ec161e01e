#pragma once

// The window tests' screen: the offscreen platform, unless another platform
// is asked for. Targets that link tavlore_test_offscreen get one screen of
// 1920 by 1080 pixels (the platform's own, 800 by 600, is smaller than the
// main window, which would then scroll its content). Call before the
// QApplication is made.

#include <QByteArray>
#include <QtGlobal>

namespace tavlore::test {

inline void UseOffscreenScreen()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && platform != "offscreen")
        return;
#ifdef TAVLORE_OFFSCREEN_SCREEN
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + TAVLORE_OFFSCREEN_SCREEN);
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
}

}  // namespace tavlore::test
