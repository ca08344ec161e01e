#pragma once

// Whole messages over a blocking socket, for the echo peer and its client.

#include <sys/socket.h>

#include <cstddef>

namespace bench {

// Reads exactly `size` bytes; false when the connection ended or failed first.
inline bool ReadAll(int fd, char* data, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
        const ssize_t got = ::recv(fd, data + done, size - done, 0);
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Sends `size` bytes in one call, without SIGPIPE; false when not all went.
inline bool SendAll(int fd, const char* data, std::size_t size)
{
    return ::send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

}  // namespace bench
