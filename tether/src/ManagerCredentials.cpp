// Links on streams the program carries, and the credentials a manager takes
// besides its code: pairing tickets and the keys it gives remotes.

#include <sodium.h>

#include "Log.h"
#include "ManagerCore.h"
#include "tether/PairingCodeFile.h"

namespace tether {

// Brings links and credentials from outside into the manager. A stream the program supplies is
// handed to the I/O thread and becomes a server link like an accepted socket. A remote's key
// request goes the other way: it is checked on its link, then an event issues the key, saves it
// and replies. The key file's path and the switch that allows key requests are shared between
// threads under mutex_.
void ManagerCore::AcceptStream(std::shared_ptr<TTetheringStream> stream, const std::string& peerAddress)
{
    if (!stream)
        return;
    asio::error_code ec;
    const auto address = asio::ip::make_address(peerAddress, ec);
    asio::post(io_, [this, stream = std::move(stream), address, valid = !ec]() mutable {
        // Checked here because enabled_ may change between the call and this handler. An address
        // that did not parse ends the stream as well, even when loopback only is off.
        if (!valid || !enabled_ || (settings_.LoopbackOnly && !address.is_loopback())) {
            stream->Close();
            return;
        }
        StartServerLink(StreamTransport(io_, std::move(stream), address), address);
    });
}

std::optional<ChosenCredential> ManagerCore::TakeCredential(const std::string& name)
{
    auto chosen = credentials_.Take(name);
    if (chosen && chosen->Kind == CredentialKind::Ticket)
        RaiseManagerEvent(&TTetheringManager::OnPairingTicketUsed);
    return chosen;
}

void ManagerCore::UseKeys(const std::string& keyFile)
{
    // With an empty path keys are still switched on, but SaveKeys returns early, so they last only
    // as long as this run.
    if (!keyFile.empty()) {
        PairingCodeFile file = ReadPairingCodeFile(keyFile);
        for (const auto& [name, secret] : file.RemoteKeys)
            credentials_.AddKey(name, secret);
        WipeKeys(file);
    }
    std::lock_guard lock(mutex_);
    keyFile_ = keyFile;
    keysOn_ = true;
}

TTetheringManager::TPairingTicket ManagerCore::NewPairingTicket(std::chrono::milliseconds lifetime)
{
    auto issued = credentials_.IssueTicket(lifetime);
    return {std::move(issued.Name), std::move(issued.Secret)};
}

void ManagerCore::ForgetKeys()
{
    credentials_.ForgetKeys();
    asio::post(io_, [this] {
        // OnLinkClosed erases from allLinks_, so the loop walks a copy that closing a link cannot
        // disturb.
        const auto links = allLinks_;
        for (const auto& link : links)
            if (link->GetRole() == Link::Role::Server && link->Credential() != CredentialKind::Code)
                link->Close();
    });
    SaveKeys();
}

std::size_t ManagerCore::KeyCount() const
{
    return credentials_.KeyCount();
}

void ManagerCore::SaveKeys()
{
    std::string path;
    {
        // Held only for the copy, so file access does not block others that need mutex_.
        std::lock_guard lock(mutex_);
        path = keyFile_;
    }
    if (path.empty())
        return;
    // The keys are read under the file's lock, so the last writer writes
    // what is held last.
    UpdatePairingCodeFile(path, [this](PairingCodeFile& file) {
        WipeKeys(file);
        for (auto& key : credentials_.Keys()) {
            file.RemoteKeys[key.Name] = key.Secret;
            sodium_memzero(key.Secret.data(), key.Secret.size());
        }
    });
}

void ManagerCore::HandleKeyRequest(const std::shared_ptr<Link>& link, const wire::Incoming& message)
{
    if (message.Id == 0)
        throw wire::WireError("a key request without an id");
    bool keysOn;
    {
        std::lock_guard lock(mutex_);
        keysOn = keysOn_;
    }
    // One key per link, and only to a link that proved the code or a ticket.
    if (!keysOn || link->GetRole() != Link::Role::Server || link->Credential() == CredentialKind::Key ||
        !link->TakeKeyRequest()) {
        // TakeKeyRequest is tested last, so a request refused for another reason, such as keys
        // being off, does not use up the link's one request.
        link->Reply(message.Id, wire::Status::Refused);
        return;
    }
    // Kept in the file before the remote has it, off the I/O thread.
    std::weak_ptr<Link> weak = link;
    PostEvent(false, [this, weak, id = message.Id] {
        auto issued = credentials_.IssueKey();
        std::string problem;
        try {
            SaveKeys();
        } catch (const std::exception& error) {
            // A failed save does not withhold the key: the reply still goes out with status Ok,
            // and OnError tells the program afterwards.
            problem = error.what();
        }
        if (auto held = weak.lock())
            held->Reply(id, wire::Status::Ok,
                        std::move(wire::ArgWriter(wire::MsgType::Reply).Str(issued.Name).Str(issued.Secret)));
        sodium_memzero(issued.Secret.data(), issued.Secret.size());
        if (!problem.empty())
            RaiseManagerEvent(&TTetheringManager::OnError, "A key was given to a remote for this run only: " + problem);
        RaiseManagerEvent(&TTetheringManager::OnKeyIssued);
    });
}

}  // namespace tether
