/*
 * Turns the calling thread's errno into text, so call it before another call overwrites errno.
 */
#include "SystemError.h"

#include <cerrno>
#include <cstring>

namespace tavlore::os {

std::string LastErrorText()
{
    return std::strerror(errno);
}

}  // namespace tavlore::os
