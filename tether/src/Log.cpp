/*
 * Writes debug lines to standard error, each with a "tether: " prefix and a newline; DebugLog asks
 * DebugEnabled first, so a disabled log formats nothing.
 */
#include "Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tether {

bool DebugEnabled()
{
    // Read once, on the first call; later changes to the environment have no effect.
    static const bool enabled = [] {
        const char* value = std::getenv("TETHER_DEBUG");
        return value && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

void DebugLog(const char* format, ...)
{
    if (!DebugEnabled())
        return;
    std::va_list args;
    va_start(args, format);
    std::fputs("tether: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

}  // namespace tether
