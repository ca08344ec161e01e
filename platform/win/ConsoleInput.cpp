// Standard input on Windows: a thread blocked in ReadFile, woken by
// CancelSynchronousIo.

#include "ConsoleInput.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tavlore::os {

void UsePlainLineEnds()
{
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

struct ConsoleInput::Reader {
    std::function<bool(const std::string&)> OnLine;
    std::mutex Mutex;  // held while a line is handed over
    std::condition_variable Ended;
    std::atomic<bool> Stopped = false;
    bool Done = false;
    HANDLE Thread = nullptr;  // the reading thread, for CancelSynchronousIo
    std::once_flag StopOnce;
    std::thread Worker;

    ~Reader()
    {
        if (Thread)
            CloseHandle(Thread);
    }

    // Hands `line` over unless stopped; false when the reading should end.
    bool Deliver(const std::string& line)
    {
        std::lock_guard lock(Mutex);
        return !Stopped && OnLine(line);
    }

    void Read()
    {
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        std::string pending;
        char buffer[4096];
        for (;;) {
            DWORD count = 0;
            // End of input (0 bytes, a closed pipe), an unreadable input or a
            // cancelled read all end the reading.
            if (!input || input == INVALID_HANDLE_VALUE || !ReadFile(input, buffer, sizeof buffer, &count, nullptr) ||
                count == 0) {
                if (!pending.empty())
                    Deliver(pending);
                return;
            }
            pending.append(buffer, count);
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (!Deliver(line))
                    return;
            }
        }
    }
};

ConsoleInput::ConsoleInput(std::function<bool(const std::string&)> onLine) : reader_(std::make_shared<Reader>())
{
    reader_->OnLine = std::move(onLine);
    reader_->Worker = std::thread([reader = reader_] {
        HANDLE self = nullptr;
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        {
            std::lock_guard lock(reader->Mutex);
            reader->Thread = self;
        }
        reader->Read();
        {
            std::lock_guard lock(reader->Mutex);
            reader->Done = true;
        }
        reader->Ended.notify_all();
    });
}

ConsoleInput::~ConsoleInput()
{
    Stop();
}

void ConsoleInput::Stop()
{
    std::call_once(reader_->StopOnce, [&] {
        reader_->Stopped = true;
        if (reader_->Worker.get_id() == std::this_thread::get_id()) {
            reader_->Worker.detach();  // stopped from a line's handler: the thread ends on its own
            return;
        }
        std::unique_lock lock(reader_->Mutex);  // a line being handed over ends first
        // The read may begin just after a cancel: cancel until the thread ends.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (!reader_->Done && std::chrono::steady_clock::now() < deadline) {
            if (reader_->Thread)
                CancelSynchronousIo(reader_->Thread);
            reader_->Ended.wait_for(lock, std::chrono::milliseconds(10));
        }
        lock.unlock();
        if (reader_->Done) {
            reader_->Worker.join();
            return;
        }
        // A read that cannot be cancelled (a pipe under some emulators) ends
        // with the next input or the program; it hands nothing over.
        reader_->Worker.detach();
    });
}

}  // namespace tavlore::os
