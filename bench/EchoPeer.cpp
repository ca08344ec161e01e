/*
 * Starts the echo process, learns its port from its first output line and connects to it over
 * loopback. Messages are then exchanged on that socket, while orders to push go through the
 * child's standard input.
 */
#include "EchoPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

#include "WholeMessages.h"

namespace bench {

namespace {

[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error("echo peer: " + what);
}

// Reads errno, so call it straight after the failing system call.
[[noreturn]] void FailSystem(const std::string& what)
{
    Fail(what + ": " + std::strerror(errno));
}

}  // namespace

EchoPeer::EchoPeer() : process_(TAVLORE_ECHO_PEER, {std::to_string(kMessageBytes)})
{
    const auto line = process_.ReadLine(std::chrono::seconds(10));
    if (!line || !line->starts_with("listening "))
        Fail("it did not start listening");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port follows the 10 characters of "listening ".
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(line->substr(10))));
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0 || ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        FailSystem("cannot connect to it");
    // Without this, TCP may hold a small message back, and the delay would show in the timings.
    const int one = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

EchoPeer::~EchoPeer()
{
    if (socket_ >= 0)
        ::close(socket_);
    process_.CloseInput();
    process_.WaitForExit(std::chrono::seconds(3));  // then ChildProcess kills it
}

void EchoPeer::RoundTrip()
{
    if (!SendAll(socket_, buffer_.data(), buffer_.size()) || !ReadAll(socket_, buffer_.data(), buffer_.size()))
        FailSystem("the echo failed");
}

// Nothing here reads the pushed message: the user of Socket() must take it before any RoundTrip,
// which would read it as its echo.
void EchoPeer::Push()
{
    if (!process_.Write("push\n"))
        Fail("it takes no more input");
}

}  // namespace bench
