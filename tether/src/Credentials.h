#pragma once

// The secrets a manager takes besides its pairing code, each under a name
// that a client's Hello gives:
//
//   pairing ticket  "t" + 16 characters; its secret, 22 characters (128 bits),
//                   is shown to a person (a QR code) and proves one link
//                   within its lifetime: the first Hello that names it spends it
//   key             "k" + 22 characters; its secret, 43 characters (256 bits),
//                   goes to a client that proved the code or a ticket and
//                   asked for it (Key), and proves its links until forgotten
//
// Names and secrets are random, in base64url; the secret's text is what
// the client proves. Secrets live in guarded memory. Safe on any thread.

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Link.h"
#include "Secret.h"

namespace tether {

class Credentials {
public:
    static constexpr std::size_t kMaxTickets = 4;  // a new one pushes the oldest out
    static constexpr std::size_t kMaxKeys = 64;    // likewise

    struct Issued {
        std::string Name;
        std::string Secret;  // the caller wipes it once used
    };

    Issued IssueTicket(std::chrono::milliseconds lifetime);
    Issued IssueKey();
    // Whether a key's name and secret have the form of those issued here.
    static bool WellFormedKey(std::string_view name, std::string_view secret);
    // A key kept from an earlier run; false when it is not well formed.
    bool AddKey(const std::string& name, const std::string& secret);
    // The secret a Hello names; a ticket is spent by this. None when unknown,
    // spent or expired.
    std::optional<ChosenCredential> Take(const std::string& name);
    void ForgetKeys();
    std::size_t KeyCount() const;
    // Every key, oldest first, for the config file.
    std::vector<Issued> Keys() const;

private:
    struct Ticket {
        std::string Name;
        crypto::SharedSecret Secret;
        std::chrono::steady_clock::time_point Expires;
    };
    struct Key {
        std::string Name;
        crypto::SharedSecret Secret;
    };

    mutable std::mutex mutex_;
    std::deque<Ticket> tickets_;  // oldest first
    std::deque<Key> keys_;        // oldest first
};

}  // namespace tether
