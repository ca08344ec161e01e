#pragma once

#include <stdexcept>
#include <string>

namespace tavlore::os {

// A system call that failed: what() is the system's own reason, ready to
// follow a colon in a message ("Permission denied"); Path() the file or
// folder it was about, when the caller cannot know which.
class SystemError : public std::runtime_error {
public:
    explicit SystemError(const std::string& reason, std::string path = {})
        : std::runtime_error(reason), path_(std::move(path))
    {
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The reason the last failed system call of this thread gave (errno on
// POSIX; GetLastError on Windows, which socket calls set too).
std::string LastErrorText();

}  // namespace tavlore::os
