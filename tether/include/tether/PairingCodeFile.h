#pragma once

// The user's config file with the pairing codes. Two programs of one user
// share it and never share a key: a viewer keeps its own identifier and code,
// a remote the codes it paired with, one per viewer.
//
//   # comment
//   viewer-identifier = {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
//   viewer-code = ABCDE-FGHJK
//   paired-viewer {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} = ABCDE-FGHJK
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

namespace tether {

struct PairingCodeFile {
    std::string ViewerIdentifier;  // a viewer's own manager identifier; empty when none yet
    std::string ViewerCode;        // a viewer's own code, normalized; empty when none yet
    // Codes a remote paired with, normalized, by the viewer's manager identifier.
    std::map<std::string, std::string> PairedViewers;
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

// A viewer's own identity from the file at `path`, made on its first start:
// a missing identifier is made, a missing code too, unless the file holds
// the `password` of an earlier version, which becomes the viewer's code (so a
// viewer keeps the code its remotes know). What was made or taken over is
// stored, and the `password` line goes. `made` tells whether a new code was made.
struct ViewerIdentity {
    std::string Identifier;
    std::string Code;
    bool MadeCode = false;
};
ViewerIdentity LoadViewerIdentity(const std::string& path);

// Stores `code` as the one a remote paired with on the viewer `viewerIdentifier`.
void StorePairedViewerCode(const std::string& path, const std::string& viewerIdentifier, const std::string& code);

}  // namespace tether
