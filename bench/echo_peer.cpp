// The peer process of the benchmarks' baselines: listens on 127.0.0.1 (a
// port of the system's choice, printed as "listening <port>"), takes one
// connection and then, until either side ends:
//   - echoes every message of `size` bytes that arrives on it;
//   - sends one message of `size` bytes for every line "push" on its standard
//     input: 'p' and an image list of three items, padded with zero bytes
//     (the floor of a change that a viewer publishes when told to).
// Blocking sockets with TCP_NODELAY: the plainest round trip between two
// processes there is.
//
//   echo_peer <size>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "WholeMessages.h"

namespace {

using bench::ReadAll;
using bench::SendAll;

int Fail(const char* what)
{
    std::fprintf(stderr, "echo_peer: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const long size = argc > 1 ? std::atol(argv[1]) : 0;
    if (size <= 0 || size > 65536)
        return Fail("usage: echo_peer <message size, 1 to 65536>");
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return Fail("cannot listen on 127.0.0.1");
    std::printf("listening %u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    std::fflush(stdout);
    const int fd = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    if (fd < 0)
        return Fail("cannot accept");
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    std::vector<char> message(static_cast<std::size_t>(size));
    std::vector<char> push(static_cast<std::size_t>(size), '\0');
    const std::string list = "p\"update 1.jpg\":previous.jpg:next.jpg";
    std::copy(list.begin(), list.begin() + std::min<long>(size, static_cast<long>(list.size())), push.begin());
    std::string input;
    pollfd watched[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0)
            return Fail("poll failed");
        if (watched[0].revents != 0) {
            if (!ReadAll(fd, message.data(), message.size()) || !SendAll(fd, message.data(), message.size()))
                return 0;
        }
        if (watched[1].revents != 0) {
            char chunk[256];
            const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (got <= 0)
                return 0;
            input.append(chunk, static_cast<std::size_t>(got));
            for (std::size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1))
                if (input.compare(0, end, "push") == 0 && !SendAll(fd, push.data(), push.size()))
                    return 0;
        }
    }
}
