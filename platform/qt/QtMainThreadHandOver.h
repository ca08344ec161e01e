#pragma once

// Makes the calling thread (the one that runs the QApplication) the main
// thread of the hand-over and installs its wake-up: every call queued by
// TThread::Synchronize posts a queued call of TThread::CheckSynchronize to
// the application, so the event loop runs it soon. Call right after the
// QApplication is created.
void InstallQtMainThreadHandOver();
