/*
 * Runs a blocking TCP ping-pong within one process. The constructor connects a client socket to a
 * loopback listener and gives the accepted end to a thread, which sends each full message back.
 * RoundTrip uses the client end with the same message size, and the destructor shuts that end down
 * so that the thread's read fails and the join returns.
 */
#include "RawTcpEcho.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace bench {

namespace {

[[noreturn]] void Fail(const char* what)
{
    throw std::runtime_error(std::string("raw TCP baseline: ") + what + ": " + std::strerror(errno));
}

// TCP keeps no message borders, so one recv may bring part of a message: 108 bytes arriving as 60
// and 48 take two rounds. End of stream and errors both give false.
bool ReadAll(int fd, char* data, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
        const ssize_t got = ::recv(fd, data + done, size - done, 0);
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

void NoDelay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

RawTcpEcho::RawTcpEcho(std::size_t messageBytes) : buffer_(messageBytes)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, so bind picks a free one and getsockname writes it into address for
    // the connect below.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        Fail("cannot listen on 127.0.0.1");
    client_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The listen backlog completes the connection, so one thread can connect first and accept
    // afterwards.
    if (client_ < 0 || ::connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        Fail("cannot connect");
    const int served = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    if (served < 0)
        Fail("cannot accept");
    NoDelay(client_);
    NoDelay(served);
    echo_ = std::thread([served, size = messageBytes] {
        std::vector<char> data(size);
        while (ReadAll(served, data.data(), size) && ::send(served, data.data(), size, MSG_NOSIGNAL) > 0) {
        }
        ::close(served);
    });
}

RawTcpEcho::~RawTcpEcho()
{
    ::shutdown(client_, SHUT_RDWR);
    ::close(client_);
    echo_.join();
}

void RawTcpEcho::RoundTrip()
{
    if (::send(client_, buffer_.data(), buffer_.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(buffer_.size()) ||
        !ReadAll(client_, buffer_.data(), buffer_.size()))
        Fail("the echo failed");
}

}  // namespace bench
