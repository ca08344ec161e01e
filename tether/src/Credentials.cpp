/*
 * Issues, stores and looks up named secrets of two kinds: tickets that expire and are spent by one
 * lookup, and keys that can be looked up again and again. New entries go to the back of a bounded
 * queue and push out the front one when it is full. Take is where both kinds meet: it searches the
 * keys first, then the tickets still alive. One mutex guards both queues, and expired tickets are
 * removed only when a ticket is issued or looked up.
 */
#include "Credentials.h"

#include <algorithm>
#include <cctype>

#include <sodium.h>

#include "Crypto.h"

namespace tether {

namespace {

constexpr std::size_t kTicketNameBytes = 12;    // 16 characters
constexpr std::size_t kTicketSecretBytes = 16;  // 22 characters
constexpr std::size_t kKeyNameBytes = 16;       // 22 characters
constexpr std::size_t kKeySecretBytes = 32;     // 43 characters

// `bytes` random bytes in base64url without padding.
std::string RandomText(std::size_t bytes)
{
    crypto::EnsureSodium();
    std::vector<unsigned char> random(bytes);
    randombytes_buf(random.data(), random.size());
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string text(sodium_base64_encoded_len(bytes, variant), '\0');
    sodium_bin2base64(text.data(), text.size(), random.data(), random.size(), variant);
    text.resize(text.size() - 1);  // the terminating zero
    sodium_memzero(random.data(), random.size());
    return text;
}

bool IsBase64Url(std::string_view text, std::size_t length)
{
    // The lambda takes unsigned char because isalnum is undefined for negative values.
    return text.size() == length && std::all_of(text.begin(), text.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '-' || c == '_';
           });
}

std::size_t TextLength(std::size_t bytes)
{
    // Four characters carry three bytes, rounded up without padding: 16 bytes give 66 / 3 = 22
    // characters, 32 bytes give 130 / 3 = 43.
    return (bytes * 4 + 2) / 3;
}

}  // namespace

Credentials::Issued Credentials::IssueTicket(std::chrono::milliseconds lifetime)
{
    Issued issued{"t" + RandomText(kTicketNameBytes), RandomText(kTicketSecretBytes)};
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // Expired tickets go first, so a live one is pushed out only when kMaxTickets live ones are
    // waiting.
    std::erase_if(tickets_, [&](const Ticket& t) { return t.Expires <= now; });
    if (tickets_.size() >= kMaxTickets)
        tickets_.pop_front();
    tickets_.push_back({issued.Name, crypto::MakeSharedSecret(issued.Secret), now + lifetime});
    return issued;
}

Credentials::Issued Credentials::IssueKey()
{
    Issued issued{"k" + RandomText(kKeyNameBytes), RandomText(kKeySecretBytes)};
    std::lock_guard lock(mutex_);
    if (keys_.size() >= kMaxKeys)
        keys_.pop_front();
    keys_.push_back({issued.Name, crypto::MakeSharedSecret(issued.Secret)});
    return issued;
}

bool Credentials::WellFormedKey(std::string_view name, std::string_view secret)
{
    // The empty check must come first: name[0] and substr(1) need at least one character.
    return !name.empty() && name[0] == 'k' && IsBase64Url(name.substr(1), TextLength(kKeyNameBytes)) &&
           IsBase64Url(secret, TextLength(kKeySecretBytes));
}

bool Credentials::AddKey(const std::string& name, const std::string& secret)
{
    if (!WellFormedKey(name, secret))
        return false;
    std::lock_guard lock(mutex_);
    // Removing the old entry first keeps names unique and means that replacing a key in a full
    // queue pushes no other key out. The replaced key counts as the newest again.
    std::erase_if(keys_, [&](const Key& k) { return k.Name == name; });
    if (keys_.size() >= kMaxKeys)
        keys_.pop_front();
    keys_.push_back({name, crypto::MakeSharedSecret(secret)});
    return true;
}

std::optional<ChosenCredential> Credentials::Take(const std::string& name)
{
    std::lock_guard lock(mutex_);
    // A key stays in the queue after a match. Its name starts with "k" and a ticket's with "t", so
    // the search order cannot hide a ticket.
    if (auto it = std::find_if(keys_.begin(), keys_.end(), [&](const Key& k) { return k.Name == name; });
        it != keys_.end())
        return ChosenCredential{it->Secret, CredentialKind::Key};
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(tickets_, [&](const Ticket& t) { return t.Expires <= now; });
    auto it = std::find_if(tickets_.begin(), tickets_.end(), [&](const Ticket& t) { return t.Name == name; });
    if (it == tickets_.end())
        return std::nullopt;
    // The secret is taken out before erase invalidates the iterator. Finding and erasing happen
    // under one lock, so two threads naming the same ticket cannot both get it.
    ChosenCredential chosen{it->Secret, CredentialKind::Ticket};
    tickets_.erase(it);  // one link only
    return chosen;
}

void Credentials::ForgetKeys()
{
    std::lock_guard lock(mutex_);
    keys_.clear();
}

std::size_t Credentials::KeyCount() const
{
    std::lock_guard lock(mutex_);
    return keys_.size();
}

std::vector<Credentials::Issued> Credentials::Keys() const
{
    std::lock_guard lock(mutex_);
    std::vector<Issued> keys;
    // Copies each secret into an ordinary string, so the list stays valid when keys are later
    // dropped.
    for (const Key& key : keys_)
        keys.push_back({key.Name, std::string(key.Secret->View())});
    return keys;
}

}  // namespace tether
