// Standard input on POSIX: poll on stdin and a stop pipe.

#include "ConsoleInput.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tavlore::os {

void UsePlainLineEnds() {}

struct ConsoleInput::Reader {
    std::function<bool(const std::string&)> OnLine;
    int StopPipe[2] = {-1, -1};         // written by Stop: the thread sleeps in poll until then
    std::atomic<bool> Stopped = false;  // no line is handed over after it is set
    std::once_flag StopOnce;
    std::thread Thread;

    ~Reader()
    {
        ::close(StopPipe[0]);
        ::close(StopPipe[1]);
    }

    void Read()
    {
        std::string pending;
        char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {StopPipe[0], POLLIN, 0}};
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0 && errno != EINTR)
                return;
            if (ready <= 0)
                continue;
            if (fds[1].revents != 0)
                return;
            const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {  // end of input, or an unreadable one
                if (!pending.empty() && !Stopped)
                    OnLine(pending);
                return;
            }
            pending.append(buffer, static_cast<std::size_t>(count));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (Stopped || !OnLine(line))
                    return;
            }
        }
    }
};

ConsoleInput::ConsoleInput(std::function<bool(const std::string&)> onLine) : reader_(std::make_shared<Reader>())
{
    reader_->OnLine = std::move(onLine);
    if (::pipe(reader_->StopPipe) != 0)
        throw std::runtime_error("cannot create the command reader's stop pipe");
    reader_->Thread = std::thread([reader = reader_] { reader->Read(); });
}

ConsoleInput::~ConsoleInput()
{
    Stop();
}

void ConsoleInput::Stop()
{
    std::call_once(reader_->StopOnce, [&] {
        reader_->Stopped = true;
        (void)!::write(reader_->StopPipe[1], "x", 1);
        if (reader_->Thread.get_id() == std::this_thread::get_id())
            reader_->Thread.detach();  // stopped from a line's handler: the thread ends on its own
        else
            reader_->Thread.join();
    });
}

}  // namespace tavlore::os
