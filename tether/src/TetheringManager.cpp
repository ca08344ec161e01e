/*
 * Gives the program its public face: the methods here pass their calls to one ManagerCore, which
 * holds the state and does the work. The constructors create that core and the destructor shuts it
 * down; nothing in between replaces it, so core_ is used without a null check. No method here
 * takes a lock of its own.
 */
#include "tether/TetheringManager.h"

#include "ManagerCore.h"

namespace tether {

// Uses the process-wide settings, read from the environment on first use, so a malformed variable
// makes this constructor throw ETetheringException. Settings already wiped by
// ForgetProcessPairingCode arrive with an empty Password.
TTetheringManager::TTetheringManager() : TTetheringManager(ProcessTetheringSettings()) {}

// The core receives this pointer while core_ is still unset, so it must not call back into these
// methods during its own construction.
TTetheringManager::TTetheringManager(const TetheringSettings& settings)
    : core_(std::make_unique<ManagerCore>(this, settings))
{
}

TTetheringManager::~TTetheringManager()
{
    // Runs in the destructor body, while core_ and the manager's other members still exist; the
    // core was given a pointer to this object.
    core_->Shutdown();
}

// Written only by the owner's thread, so reading without the lock is safe there.
const std::string& TTetheringManager::Text() const
{
    return core_->TextRef();
}

void TTetheringManager::SetText(const std::string& text)
{
    core_->SetText(text);
}

std::string TTetheringManager::Name() const
{
    return core_->Name();
}

void TTetheringManager::SetName(const std::string& name)
{
    core_->SetName(name);
}
bool TTetheringManager::HasPassword() const
{
    // Answers from whether the core has a code object, so callers learn that a password is set
    // without receiving it.
    return core_->Code() != nullptr;
}

void TTetheringManager::SetPassword(const std::string& password)
{
    core_->SetPassword(password);
}

const std::string& TTetheringManager::AllowedAdapters() const
{
    return core_->AllowedAdaptersRef();
}

void TTetheringManager::SetAllowedAdapters(const std::string& adapters)
{
    core_->SetAllowedAdapters(adapters);
}
bool TTetheringManager::SynchronizeEvents() const
{
    return core_->SynchronizeEvents();
}
void TTetheringManager::SetSynchronizeEvents(bool value)
{
    core_->SetSynchronizeEvents(value);
}
bool TTetheringManager::TakesFirstPairings() const
{
    return core_->TakesFirstPairings();
}
void TTetheringManager::SetTakesFirstPairings(bool value)
{
    core_->SetTakesFirstPairings(value);
}
std::chrono::milliseconds TTetheringManager::RequestTimeLimit() const
{
    return core_->RequestLimit();
}
bool TTetheringManager::Enabled() const
{
    return core_->Enabled();
}
void TTetheringManager::SetEnabled(bool value)
{
    core_->SetEnabled(value);
}
const std::string& TTetheringManager::Identifier() const
{
    return core_->Identifier();
}
void TTetheringManager::SetIdentifier(const std::string& identifier)
{
    core_->SetIdentifier(identifier);
}
TTetheringManagerInfoList& TTetheringManager::PairedManagers()
{
    // Hands out the core's own list, not a copy: changes by the caller act on it directly, and the
    // reference must not outlive the manager.
    return core_->PairedManagers;
}
TTetheringManagerInfoList& TTetheringManager::RemoteManagers()
{
    return core_->RemoteManagers;
}
TTetheringProfileInfoList& TTetheringManager::RemoteProfiles()
{
    return core_->RemoteProfiles;
}
void TTetheringManager::DiscoverManagers(const std::string& ATarget)
{
    core_->DiscoverManagers(ATarget);
}
void TTetheringManager::PairManager(const TTetheringManagerInfo& ARemoteManager)
{
    core_->PairManager(ARemoteManager);
}
void TTetheringManager::UnPairManager(const TTetheringManagerInfo& ARemoteManager)
{
    core_->UnPairManager(ARemoteManager);
}
void TTetheringManager::DiscoverProfiles(const TTetheringManagerInfo& ARemoteManager)
{
    core_->DiscoverProfiles(ARemoteManager);
}
std::map<std::string, std::string> TTetheringManager::PairedAddresses() const
{
    // Returned by value, so the caller may change its map freely; new entries go in through
    // RememberPairedAddress.
    return core_->PairedAddresses();
}
void TTetheringManager::RememberPairedAddress(const std::string& managerIdentifier, const std::string& connectionString)
{
    core_->RememberPairedAddress(managerIdentifier, connectionString);
}
void TTetheringManager::AcceptStream(std::shared_ptr<TTetheringStream> stream, const std::string& peerAddress)
{
    // Moving the by-value pointer passes this reference on without adding another; a caller that
    // kept its own copy still shares the stream.
    core_->AcceptStream(std::move(stream), peerAddress);
}

void TTetheringManager::UseKeys(const std::string& keyFile)
{
    core_->UseKeys(keyFile);
}

TTetheringManager::TPairingTicket TTetheringManager::NewPairingTicket(std::chrono::milliseconds lifetime)
{
    return core_->NewPairingTicket(lifetime);
}

void TTetheringManager::ForgetKeys()
{
    core_->ForgetKeys();
}

std::size_t TTetheringManager::KeyCount() const
{
    return core_->KeyCount();
}

ManagerCore& TTetheringManager::Core()
{
    return *core_;
}

}  // namespace tether
