#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tether {

// A byte stream other than a TCP connection, carried by the program (a
// WebSocket gateway, say), on which a manager runs a link exactly as on an
// accepted TCP connection (TTetheringManager::AcceptStream): the same
// handshake, frames, messages, time limits and caps, counted against the
// peer's address that the program gives.
//
// The framework calls these members on its I/O thread; the callbacks may
// run on any thread.
class TTetheringStream {
public:
    virtual ~TTetheringStream() = default;

    // Hands the next bytes that arrived to `received`, once: at least one
    // byte, or nullopt when the stream has ended. The framework asks again
    // only after it took them, so the stream reads no faster than the link.
    virtual void Receive(std::function<void(std::optional<std::string> bytes)> received) = 0;
    // Sends `bytes` after those sent before. `sent`, when given, runs once
    // they have left, with false when the stream broke.
    virtual void Send(std::string bytes, std::function<void(bool ok)> sent) = 0;
    // Ends the stream once what was sent has left; later calls do nothing.
    virtual void Close() = 0;
};

}  // namespace tether
