#pragma once

// The user's config file with the pairing codes. Two programs of one user
// share it and never share a key: a viewer keeps its own identifier and code,
// a remote the codes it paired with, one per viewer.
//
//   # comment
//   viewer-identifier = {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
//   viewer-code = ABCDE-FGHJK
//   paired-viewer {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} = ABCDE-FGHJK
//   paired-address {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} = 192.168.1.20:47140
//   remote-key <name> = <secret>   a key a viewer gave a remote (a browser)
//   password = ...      the one shared code of earlier versions (read only)
//
// The file must be a plain file of this user's that no other user can write;
// its folder is made readable by the user alone (0700 on POSIX, an
// owner-only access list on Windows), the file itself likewise (0600). Every change
// is made under a lock on the folder, from the file read afresh, and written
// whole beside it, synced and renamed into place.

#include <functional>
#include <map>
#include <string>

#include "tether/TetheringTypes.h"

namespace tether {

// The settings file could not be written: its folder could not be made,
// opened or locked, or the file not written. A file that is refused or
// cannot be read raises ETetheringException itself.
class ESettingsFileNotWritten : public ETetheringException {
public:
    using ETetheringException::ETetheringException;
};

struct PairingCodeFile {
    std::string ViewerIdentifier;  // a viewer's own manager identifier; empty when none yet
    std::string ViewerCode;        // a viewer's own code, normalized; empty when none yet
    // Codes a remote paired with, normalized, by the viewer's manager identifier.
    std::map<std::string, std::string> PairedViewers;
    // Where a remote paired with each viewer ("address:port"), by the
    // viewer's manager identifier: given back to the manager at the next
    // start (RememberPairedAddress), so forged answers cannot come first.
    std::map<std::string, std::string> PairedAddresses;
    // Keys a viewer gave remotes, by name (TTetheringManager::UseKeys).
    std::map<std::string, std::string> RemoteKeys;
    // `password`, the one code earlier versions kept for both programs; not
    // checked here (see LoadViewerIdentity).
    std::string LegacyPassword;
};

// The user's config file: TETHER_CONFIG, else tether.conf in the user's
// config folder: $XDG_CONFIG_HOME/tavlore, else ~/.config/tavlore (POSIX);
// %APPDATA%\Tavlore (Windows). Raises ETetheringException when there is none.
std::string UserConfigPath();

// Reads the file at `path`; one that does not exist reads as empty. Raises
// ETetheringException naming the file when it is a symbolic link or not a
// plain file, writable by other users, not the user's own, unreadable,
// malformed, or holds a code that PairingCodeProblem refuses.
PairingCodeFile ReadPairingCodeFile(const std::string& path);

// Reads the file at `path` afresh under the lock, lets `change` change what
// it holds and writes it whole (0600, in a folder made 0700). Raises
// ETetheringException naming the file when it cannot.
void UpdatePairingCodeFile(const std::string& path, const std::function<void(PairingCodeFile&)>& change);

// Wipes the remote keys the file holds in memory and forgets them.
void WipeKeys(PairingCodeFile& file);

// A viewer's own identity from the file at `path`, made on its first start:
// a missing identifier is made, a missing code too, unless the file holds
// the `password` of an earlier version, which becomes the viewer's code (so a
// viewer keeps the code its remotes know). What was made or taken over is
// stored, and the `password` line goes. When it cannot be stored
// (ESettingsFileNotWritten), the identity serves this run alone and
// NotStored says why; a refused file still raises.
struct ViewerIdentity {
    std::string Identifier;
    std::string Code;
    bool MadeCode = false;  // a new code was made
    std::string NotStored;  // why the identity could not be stored; empty when it was
};
ViewerIdentity LoadViewerIdentity(const std::string& path);

// A new identity for this run alone, when there is no place to store one
// (UserConfigPath raised `why`).
ViewerIdentity ViewerIdentityForThisRun(const std::string& why);

// Stores `code` as the one a remote paired with on the viewer `viewerIdentifier`.
void StorePairedViewerCode(const std::string& path, const std::string& viewerIdentifier, const std::string& code);

// Stores `connection` ("address:port", IPv4) as where a remote paired with
// the viewer `viewerIdentifier`.
void StorePairedViewerAddress(const std::string& path, const std::string& viewerIdentifier,
                              const std::string& connection);

}  // namespace tether
