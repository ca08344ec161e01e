#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "TObject.h"
#include "tether/TetheringSettings.h"
#include "tether/TetheringStream.h"
#include "tether/TetheringTypes.h"

namespace tether {

class TTetheringAppProfile;
class ManagerCore;  // implementation

// The local network adapter of a manager ("Network"): IPv4, UDP discovery,
// TCP sessions. Owned by its manager.
class TTetheringAdapter {
public:
    virtual ~TTetheringAdapter() = default;
    virtual std::string AdapterType() const = 0;
};

// A tethering manager: finds other managers, pairs with them by the shared
// password and carries its application profiles' traffic.
//
// Events are raised one at a time, in order of arrival, from the manager's
// delivery thread; with SynchronizeEvents on (the default) each runs on the
// main thread through TThread::Synchronize while the delivery thread waits.
// Assign handlers before setting Enabled.
class TTetheringManager : public TObject {
public:
    // Settings (loopback-only, port base, time scale) come from the process
    // settings unless given.
    TTetheringManager();
    explicit TTetheringManager(const TetheringSettings& settings);
    ~TTetheringManager() override;  // disables; announces the shutdown to paired managers

    const std::string& Text() const;
    void SetText(const std::string& text);
    // The name other managers see in a search's answers and in pairing
    // (ManagerName), at most 64 bytes: the host name unless set; an empty
    // name goes back to the host name.
    std::string Name() const;
    void SetName(const std::string& name);
    // The pairing code: never logged, shown or sent; kept normalized
    // (NormalizePairingCode). Raises ETetheringException for a code that
    // PairingCodeProblem refuses; an empty one clears it.
    void SetPassword(const std::string& password);
    bool HasPassword() const;
    const std::string& AllowedAdapters() const;
    void SetAllowedAdapters(const std::string& adapters);  // "Network"
    bool SynchronizeEvents() const;
    void SetSynchronizeEvents(bool value);

    // How long each request waits for its reply: 10 s, times the time scale.
    std::chrono::milliseconds RequestTimeLimit() const;

    bool Enabled() const;
    // True starts listening; when no adapter starts, falls back to false and
    // raises OnError per failing adapter. False stops listening.
    void SetEnabled(bool value);

    // Unique per manager: random, unless set (a viewer keeps one across runs).
    const std::string& Identifier() const;
    // Only before Enabled is set; raises ETetheringException for a text not
    // of the form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hexadecimal) or
    // while the manager is enabled.
    void SetIdentifier(const std::string& identifier);

    TTetheringManagerInfoList& PairedManagers();
    TTetheringManagerInfoList& RemoteManagers();
    TTetheringProfileInfoList& RemoteProfiles();

    // Returns at once; raises OnEndManagersDiscovery when the search ends. An
    // empty target searches the local network, else that address only.
    // Raises ETetheringException "Manager <Identifier> is disabled" when not enabled.
    void DiscoverManagers(const std::string& ATarget = "");
    void PairManager(const TTetheringManagerInfo& ARemoteManager);
    void UnPairManager(const TTetheringManagerInfo& ARemoteManager);
    void DiscoverProfiles(const TTetheringManagerInfo& ARemoteManager);

    // The address ("address:port") at which each manager, by identifier, was
    // last paired. PairManager tries it first, so answers that others forge
    // for that identifier cannot hold a pairing up. A program may store these
    // and give them back at its next start.
    std::map<std::string, std::string> PairedAddresses() const;
    void RememberPairedAddress(const std::string& managerIdentifier, const std::string& connectionString);

    // Whether a manager whose address never proved the code may try it
    // (true by default). While false, such a manager is refused at once,
    // before any proof, and told why (its PairManager fails with
    // FirstPairingsClosed); addresses that proved the code go on pairing.
    // A viewer takes first pairings only while its code is on its screen,
    // so nothing from the network can use up its guess budgets meanwhile.
    bool TakesFirstPairings() const;
    void SetTakesFirstPairings(bool value);
    // Runs a link on a stream the program carries, as on a TCP connection
    // accepted from `peerAddress` (an IPv4 or IPv6 address): every cap and
    // budget counts it against that address. A disabled manager closes it.
    void AcceptStream(std::shared_ptr<TTetheringStream> stream, const std::string& peerAddress);

    // ---- credentials besides the code (docs/protocol.md, "Credentials") ----
    // A remote that cannot be given the code (a browser) may prove a pairing
    // ticket instead: good for one link within its lifetime. Once linked by
    // a ticket or the code it may ask for a key of its own and prove that on
    // later links, until the keys are forgotten.
    struct TPairingTicket {
        std::string Name;
        std::string Secret;  // for a person to take (a QR code): never logged; wipe it when done
    };
    // Lets remotes ask for keys. They are kept in the config file at
    // `keyFile` (none when empty: for this run only), whose keys are loaded
    // now; raises ETetheringException naming the file when it cannot be read.
    void UseKeys(const std::string& keyFile);
    TPairingTicket NewPairingTicket(std::chrono::milliseconds lifetime);
    // Forgets every key, here and in the file, and closes the links that
    // proved a key or a ticket. Raises ETetheringException when the file
    // cannot be written (the keys are forgotten for this run all the same).
    void ForgetKeys();
    std::size_t KeyCount() const;

    std::function<void(TObject* Sender, const TTetheringManagerInfoList& ARemoteManagers)> OnEndManagersDiscovery;
    std::function<void(TObject* Sender, const TTetheringProfileInfoList& ARemoteProfiles)> OnEndProfilesDiscovery;
    std::function<void(TObject* Sender, const std::string& AManagerIdentifier)> OnRemoteManagerShutdown;
    std::function<void(TObject* Sender, const TTetheringManagerInfo& AManagerInfo)> OnPairedToRemote;
    std::function<void(TObject* Sender, const TTetheringManagerInfo& AManagerInfo)> OnPairedFromLocal;
    std::function<void(TObject* Sender, const TTetheringManagerInfo& AManagerInfo)> OnAuthErrorFromRemote;
    std::function<void(TObject* Sender, const TTetheringManagerInfo& AManagerInfo)> OnAuthErrorFromLocal;
    std::function<void(TObject* Sender, const std::string& AError)> OnError;
    // A link proved a pairing ticket, which is spent now.
    std::function<void(TObject* Sender)> OnPairingTicketUsed;
    // A remote was given a key.
    std::function<void(TObject* Sender)> OnKeyIssued;
    // A PairManager that ended without pairing, and why (raised besides
    // OnError; a code the other side found wrong raises
    // OnAuthErrorFromRemote instead).
    std::function<void(TObject* Sender, const TTetheringManagerInfo& AManagerInfo, const TPairingFailure& AFailure)>
        OnPairingFailed;

    ManagerCore& Core();  // framework internal

private:
    std::unique_ptr<ManagerCore> core_;
};

}  // namespace tether
