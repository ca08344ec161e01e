#include "TerminationSignals.h"

#include <windows.h>

#include <QMetaObject>
#include <QObject>
#include <QWidget>
#include <mutex>

namespace {

// The console's control events arrive on a thread the system starts for
// each; the window is closed on its own thread, through its event queue.
std::mutex windowMutex;
QWidget* windowToClose = nullptr;  // guarded by windowMutex; cleared as the window goes

// The system ends the process as soon as the handler of a console close,
// log-off or shut-down returns (and after about 5 s in any case), so the
// handler holds it this long: time for the window to close and the program
// to end normally, which ends this thread too.
constexpr DWORD kEndingWaitMs = 4000;

BOOL WINAPI OnConsoleControl(DWORD event)
{
    {
        std::lock_guard lock(windowMutex);
        if (windowToClose == nullptr)
            return FALSE;  // the window is gone: the default handling ends the process
        // Dropped unawares if the window is destroyed before the queue gets to it.
        QMetaObject::invokeMethod(
            windowToClose, [window = windowToClose] { window->close(); }, Qt::QueuedConnection);
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(kEndingWaitMs);
    return TRUE;  // handled: after Ctrl+C or Ctrl+Break the process goes on
}

}  // namespace

const char* const kTerminationRequests = "Ctrl+C, Ctrl+Break and closing the console";

void IgnoreBrokenPipeSignal() {}

void CloseOnTerminationSignals(QWidget* window)
{
    QObject::connect(window, &QObject::destroyed, [window] {
        std::lock_guard lock(windowMutex);
        if (windowToClose == window)
            windowToClose = nullptr;
    });
    std::lock_guard lock(windowMutex);
    windowToClose = window;
    // Once: each call would add the handler again. Without it the events
    // keep their default action.
    static bool handlerInstalled = false;
    if (!handlerInstalled)
        handlerInstalled = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
}
