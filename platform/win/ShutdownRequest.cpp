// Shutdown requests on Windows: the console control handler.

#include "ShutdownRequest.h"

#include <windows.h>

#include <mutex>

namespace tavlore::os {

namespace {

std::mutex waiterMutex;
std::function<void()>* onRequest = nullptr;  // of the ShutdownRequest that lives
// Set when that object goes: a closing console waits for it, since the
// system ends the process as soon as the handler returns.
HANDLE gone = CreateEventW(nullptr, TRUE, TRUE, nullptr);

BOOL WINAPI OnControl(DWORD type)
{
    const bool closing = type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && !closing)
        return FALSE;
    {
        std::lock_guard lock(waiterMutex);
        if (!onRequest)
            return FALSE;  // the default: the process ends
        (*onRequest)();
    }
    if (closing)
        WaitForSingleObject(gone, 4500);
    return TRUE;
}

}  // namespace

const char* ShutdownRequestNames()
{
    return "Ctrl+C, Ctrl+Break and closing the console";
}

void PrepareShutdownRequests() {}

struct ShutdownRequest::Waiter {
    std::function<void()> OnRequest;
};

ShutdownRequest::ShutdownRequest(std::function<void()> request) : waiter_(std::make_unique<Waiter>())
{
    waiter_->OnRequest = std::move(request);
    {
        std::lock_guard lock(waiterMutex);
        onRequest = &waiter_->OnRequest;
        ResetEvent(gone);
    }
    SetConsoleCtrlHandler(OnControl, TRUE);
}

ShutdownRequest::~ShutdownRequest()
{
    SetConsoleCtrlHandler(OnControl, FALSE);
    {
        std::lock_guard lock(waiterMutex);
        onRequest = nullptr;
    }
    SetEvent(gone);
}

}  // namespace tavlore::os
