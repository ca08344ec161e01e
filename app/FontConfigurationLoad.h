#pragma once

// The system's font configuration (fontconfig reads some 60 files: about
// 4 ms, the largest single step of start-up) is loaded on a worker thread
// while start-up makes the application object, the style sheet and the
// tethering manager; the main window waits for it before its first text is
// laid out, so the main thread no longer spends that time itself. Where Qt
// uses no fontconfig (Windows, macOS) or only one core is there, both do
// nothing and Qt loads the configuration when it first needs it, as before.

// Starts the load. Call once, before the QApplication is made.
void StartLoadingFontConfiguration();

// Returns once the configuration is loaded, at once when no load runs.
void AwaitFontConfiguration();
