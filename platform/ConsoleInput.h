#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tavlore::os {

// Standard output and error write "\n" as it is, so a program's lines end
// alike on every system (Windows would write "\r\n" in text mode).
void UsePlainLineEnds();

// Reads standard input line by line on a thread of its own. `onLine` gets
// each line without its '\n' (at the end of input also a last line without
// one) and returns false to end the reading. End of input, or input that
// cannot be read, ends it quietly. Stop(), which the destructor calls, ends
// the reading at once, wherever the thread waits; no line is handed over
// once it has returned.
class ConsoleInput {
public:
    explicit ConsoleInput(std::function<bool(const std::string&)> onLine);
    ~ConsoleInput();
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

    void Stop();

    struct Reader;  // the system's side, shared with the thread

private:
    std::shared_ptr<Reader> reader_;
};

}  // namespace tavlore::os
