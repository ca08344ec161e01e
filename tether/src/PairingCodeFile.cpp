// The user's config file with the pairing codes: where it is, reading it
// with its safety checks, and changing it under a lock.

#include "tether/PairingCodeFile.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>

#include <sodium.h>

#include "Credentials.h"
#include "Crypto.h"
#include "ManagerSupport.h"
#include "PrivateFiles.h"
#include "SystemError.h"
#include "tether/TetheringSettings.h"
#include "tether/TetheringTypes.h"

namespace tether {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kViewerIdentifierKey = "viewer-identifier";
constexpr std::string_view kViewerCodeKey = "viewer-code";
constexpr std::string_view kPairedViewerKey = "paired-viewer";
constexpr std::string_view kPairedAddressKey = "paired-address";
constexpr std::string_view kRemoteKeyKey = "remote-key";
constexpr std::string_view kLegacyKey = "password";
// 1 MiB, the size limit handed to ReadPrivateFile.
constexpr std::size_t kMaxFileSize = 1 << 20;

// A variable that is set but empty counts as unset. The pointer belongs to the environment and
// must not be freed.
const char* Env(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The carriage return is included so that a file with Windows line ends reads the same; text of
// blanks alone gives an empty string.
std::string Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return "";
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

[[noreturn]] void Refuse(const std::string& path, const std::string& why)
{
    throw ETetheringException("The Tavlore settings file " + path + " " + why);
}

// Returns the normalized code, so the codes Parse stores have no hyphens or lower case. The error
// names the line and the reason.
std::string CheckedCode(const std::string& value, const std::string& path, int line)
{
    if (const std::string problem = ConfiguredPairingCodeProblem(value); !problem.empty())
        throw ETetheringException(problem + ": line " + std::to_string(line) + " of the Tavlore settings file " + path);
    return NormalizePairingCode(value);
}

// What follows `name` and a blank in `key` ("paired-viewer {id}": the id;
// "remote-key <name>": the name); none for another key.
std::optional<std::string> KeyedBy(const std::string& key, std::string_view name)
{
    // The blank after the name is required: "paired-viewer {id}" has it at index 13 and matches,
    // while "paired-viewers" does not. Keys arrive trimmed, so a bare "remote-key" with nothing
    // after it does not match either and ends as an unknown setting.
    if (key.rfind(name, 0) != 0 || key.size() <= name.size() || (key[name.size()] != ' ' && key[name.size()] != '\t'))
        return std::nullopt;
    return Trim(std::string_view(key).substr(name.size()));
}

// One bad line refuses the whole file by throwing; nothing is skipped with a warning. Settings
// that are absent stay empty, and when a key occurs twice the later line wins.
PairingCodeFile Parse(const std::string& text, const std::string& path)
{
    PairingCodeFile file;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // Captures by reference, so the message carries the number of the line being read. It always
    // throws, which is why the code after each call may rely on the check having passed.
    auto malformed = [&](const std::string& what) {
        throw ETetheringException(what + " on line " + std::to_string(number) + " of the Tavlore settings file " +
                                  path);
    };
    while (std::getline(in, line)) {
        // Counted before blank lines and comments are skipped, so the number matches what an
        // editor shows.
        ++number;
        const std::string trimmed = Trim(line);
        // A '#' opens a comment only at the start of a line; after a value it is part of that
        // value.
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        // Splits at the first '=', so a value may contain more of them: "password = a=b" gives the
        // value "a=b".
        const auto equals = trimmed.find('=');
        if (equals == std::string::npos)
            malformed("Malformed setting (expected key = value)");
        const std::string key = Trim(std::string_view(trimmed).substr(0, equals));
        const std::string value = Trim(std::string_view(trimmed).substr(equals + 1));
        if (key == kViewerIdentifierKey) {
            if (!IsManagerIdentifier(value))
                malformed("The viewer identifier is not of the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
            file.ViewerIdentifier = value;
        } else if (key == kViewerCodeKey) {
            file.ViewerCode = CheckedCode(value, path, number);
        } else if (const auto identifier = KeyedBy(key, kPairedViewerKey)) {
            if (!IsManagerIdentifier(*identifier))
                malformed("The viewer identifier is not of the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
            file.PairedViewers[*identifier] = CheckedCode(value, path, number);
        } else if (const auto identifier = KeyedBy(key, kPairedAddressKey)) {
            if (!IsManagerIdentifier(*identifier))
                malformed("The viewer identifier is not of the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
            // Parsed only as a check; the text itself is kept and written back unchanged.
            if (!ParseConnection(value))
                malformed("The address is not of the form a.b.c.d:port");
            file.PairedAddresses[*identifier] = value;
        } else if (const auto name = KeyedBy(key, kRemoteKeyKey)) {
            if (!Credentials::WellFormedKey(*name, value))
                malformed("Malformed remote key");
            file.RemoteKeys[*name] = value;
        } else if (key == kLegacyKey) {
            // Taken without a check, so a file whose old password is no longer acceptable can
            // still be read. CompleteViewerIdentity checks it when it is about to become the
            // viewer's code.
            file.LegacyPassword = value;
        } else {
            // Refusing matters because an update writes the file anew from the parsed fields: a
            // line that was ignored here would vanish at the next change.
            malformed("Unknown setting '" + key + "'");
        }
    }
    return file;
}

// Must write every field that Parse reads, in a form Parse accepts, or an update loses settings.
// Comments that the user added are not kept, since only the parsed fields reach this point.
std::string Render(const PairingCodeFile& file)
{
    std::string text = "# Tavlore networking settings. Keep this file readable by you alone.\n";
    if (!file.ViewerIdentifier.empty() || !file.ViewerCode.empty()) {
        text += "# The viewer of this user: its identifier and its pairing code.\n";
        if (!file.ViewerIdentifier.empty())
            text += std::string(kViewerIdentifierKey) + " = " + file.ViewerIdentifier + "\n";
        // Grouped with hyphens for reading; CheckedCode strips them again, so the code survives
        // the round trip.
        if (!file.ViewerCode.empty())
            text += std::string(kViewerCodeKey) + " = " + FormatPairingCode(file.ViewerCode) + "\n";
    }
    if (!file.PairedViewers.empty()) {
        text += "# Codes that Tavlore paired with, by viewer identifier.\n";
        for (const auto& [identifier, code] : file.PairedViewers)
            text += std::string(kPairedViewerKey) + " " + identifier + " = " + FormatPairingCode(code) + "\n";
    }
    if (!file.PairedAddresses.empty()) {
        text += "# Where Tavlore paired with each viewer, by viewer identifier.\n";
        for (const auto& [identifier, connection] : file.PairedAddresses)
            text += std::string(kPairedAddressKey) + " " + identifier + " = " + connection + "\n";
    }
    if (!file.RemoteKeys.empty()) {
        text += "# Keys this viewer gave remotes in a browser, by name.\n";
        for (const auto& [name, secret] : file.RemoteKeys)
            text += std::string(kRemoteKeyKey) + " " + name + " = " + secret + "\n";
    }
    if (!file.LegacyPassword.empty())
        text += "# The pairing code of an earlier version.\n" + std::string(kLegacyKey) + " = " + file.LegacyPassword +
                "\n";
    return text;
}

// Fills in what `file` lacks of a viewer's own identity: a new identifier,
// the code of an earlier version's `password` line (which goes), else a new
// code.
ViewerIdentity CompleteViewerIdentity(PairingCodeFile& file, const std::string& path)
{
    // Changes `file` in place, so that a caller inside an update stores exactly the identity it
    // returns. What the file already has is left alone.
    ViewerIdentity identity;
    if (file.ViewerIdentifier.empty())
        file.ViewerIdentifier = crypto::RandomIdentifier();
    // The old password is used only when there is no viewer code; with both present, the viewer
    // code wins and the password line stays as it is.
    if (file.ViewerCode.empty() && !file.LegacyPassword.empty()) {
        // Checked in its raw form, because the shipped password is recognized only by its exact
        // text.
        if (const std::string problem = ConfiguredPairingCodeProblem(file.LegacyPassword); !problem.empty())
            throw ETetheringException(problem + ": the password of the Tavlore settings file " + path +
                                      " (remove that line and the viewer makes a new code)");
        file.ViewerCode = NormalizePairingCode(file.LegacyPassword);
        file.LegacyPassword.clear();
    }
    if (file.ViewerCode.empty()) {
        file.ViewerCode = GeneratePairingCode();
        // Set only for a freshly generated code, not for one taken over from the password line.
        identity.MadeCode = true;
    }
    identity.Identifier = file.ViewerIdentifier;
    identity.Code = file.ViewerCode;
    return identity;
}

}  // namespace

// TETHER_CONFIG comes first and is used as it stands, file name included; the user's config folder
// is consulted only without it.
std::string UserConfigPath()
{
    if (const char* explicitPath = Env("TETHER_CONFIG"))
        return explicitPath;
    if (const std::string folder = tavlore::os::UserConfigFolder(); !folder.empty())
        return tavlore::os::PathInFolder(folder, "tether.conf");
    throw ETetheringException("No place for the Tavlore settings file: set " +
                              tavlore::os::UserConfigFolderVariables() + " or TETHER_CONFIG");
}

// Failures to read, a refused file and malformed content all leave as exceptions, so a returned
// value is a fully parsed file.
PairingCodeFile ReadPairingCodeFile(const std::string& path)
{
    tavlore::os::PrivateFile stored;
    try {
        stored = tavlore::os::ReadPrivateFile(path, kMaxFileSize);
    } catch (const tavlore::os::SystemError& error) {
        throw ETetheringException("Cannot read the Tavlore settings file " + path + ": " + error.what());
    }
    if (stored.Result == tavlore::os::PrivateFile::Outcome::Refused)
        Refuse(path, stored.Reason);
    PairingCodeFile file;
    try {
        file = Parse(stored.Text, path);
    } catch (...) {
        // The raw text may hold remote keys, so it is overwritten when parsing throws as well as
        // after it succeeds.
        sodium_memzero(stored.Text.data(), stored.Text.size());
        throw;
    }
    sodium_memzero(stored.Text.data(), stored.Text.size());
    return file;
}

// Reads, changes and rewrites the file under one lock. Failures with the folder, the lock or the
// writing become ESettingsFileNotWritten, which LoadViewerIdentity catches to carry on unsaved;
// errors in reading keep their own type. If `change` throws, nothing has been written.
void UpdatePairingCodeFile(const std::string& path, const std::function<void(PairingCodeFile&)>& change)
{
    const std::string folder = tavlore::os::FolderOf(path);
    try {
        // The folder has to exist before it can be opened for the lock below.
        tavlore::os::MakePrivateFolders(folder);
        // Our own folder is ours alone, however it was made; a folder that
        // TETHER_CONFIG names is the user's choice.
        if (folder == tavlore::os::UserConfigFolder())
            tavlore::os::KeepFolderPrivate(folder);
    } catch (const tavlore::os::SystemError& error) {
        throw ESettingsFileNotWritten("Cannot make the folder " + error.Path() + " of the Tavlore settings file " +
                                      path + ": " + error.what());
    }
    // One program at a time changes the file; a change of another program
    // is waited for a little.
    std::optional<tavlore::os::FolderLock> lock;
    try {
        // Built inside the optional so that this failure gets its own message while the lock
        // object lives to the end of the function, covering the read, the change and the write.
        lock.emplace(folder);
    } catch (const tavlore::os::SystemError& error) {
        throw ESettingsFileNotWritten("Cannot open the folder of the Tavlore settings file " + path + ": " +
                                      error.what());
    }
    try {
        lock->Lock(2s);
    } catch (const tavlore::os::SystemError& error) {
        throw ESettingsFileNotWritten("Cannot lock the folder of the Tavlore settings file " + path + ": " +
                                      error.what());
    }
    // Read only after locking. A copy read earlier could miss another program's change, and
    // writing it back would undo that change.
    PairingCodeFile file = ReadPairingCodeFile(path);
    change(file);
    std::string text = Render(file);
    // The rendered text is all that is needed from here on, so the keys in the structure go now
    // and the text is overwritten on both paths below.
    WipeKeys(file);
    try {
        tavlore::os::WritePrivateFile(path, text);
    } catch (const tavlore::os::SystemError& error) {
        sodium_memzero(text.data(), text.size());
        throw ESettingsFileNotWritten("Cannot write the Tavlore settings file " + path + ": " + error.what());
    }
    sodium_memzero(text.data(), text.size());
}

// Overwrites each key before clear(), which would only release the memory. Call it after the last
// use: rendering the structure afterwards would drop the remote keys from the file.
void WipeKeys(PairingCodeFile& file)
{
    for (auto& entry : file.RemoteKeys)
        sodium_memzero(entry.second.data(), entry.second.size());
    file.RemoteKeys.clear();
}

ViewerIdentity LoadViewerIdentity(const std::string& path)
{
    const PairingCodeFile stored = ReadPairingCodeFile(path);
    // A complete identity is returned without taking the lock or writing, so an ordinary start
    // leaves the file untouched.
    if (!stored.ViewerIdentifier.empty() && !stored.ViewerCode.empty())
        return {stored.ViewerIdentifier, stored.ViewerCode, false, ""};
    ViewerIdentity identity;
    try {
        // Completes the file as read under the lock, not `stored`. If another program filled in
        // the identity meanwhile, that one is adopted instead of being replaced.
        UpdatePairingCodeFile(path, [&](PairingCodeFile& file) { identity = CompleteViewerIdentity(file, path); });
    } catch (const ESettingsFileNotWritten& error) {
        // For this run alone: what the file holds, and the rest made anew.
        PairingCodeFile file = stored;
        // Replaces whatever the failed update may have put into `identity`. With an identifier
        // stored but no code, the identifier is kept and a new code is made, with NotStored saying
        // why it will not last.
        identity = CompleteViewerIdentity(file, path);
        identity.NotStored = error.Message();
    }
    return identity;
}

// Starts from an empty file, so both identifier and code are new and MadeCode is true. The empty
// path is never shown, since only a legacy password could lead to the message that uses it.
ViewerIdentity ViewerIdentityForThisRun(const std::string& why)
{
    PairingCodeFile none;
    ViewerIdentity identity = CompleteViewerIdentity(none, "");
    identity.NotStored = why;
    return identity;
}

void StorePairedViewerCode(const std::string& path, const std::string& viewerIdentifier, const std::string& code)
{
    // Both arguments are checked before the update because Parse applies the same rules: a bad
    // entry, once written, would make the whole file unreadable.
    if (!IsManagerIdentifier(viewerIdentifier))
        throw ETetheringException("Not a viewer identifier: " + viewerIdentifier);
    if (const std::string problem = ConfiguredPairingCodeProblem(code); !problem.empty())
        throw ETetheringException(problem);
    // Replaces an earlier code of the same viewer and leaves other viewers' entries as they are.
    UpdatePairingCodeFile(
        path, [&](PairingCodeFile& file) { file.PairedViewers[viewerIdentifier] = NormalizePairingCode(code); });
}

void StorePairedViewerAddress(const std::string& path, const std::string& viewerIdentifier,
                              const std::string& connection)
{
    if (!IsManagerIdentifier(viewerIdentifier))
        throw ETetheringException("Not a viewer identifier: " + viewerIdentifier);
    // The same test Parse makes on reading. The address is stored independently of the code, so
    // neither call needs the other to come first.
    if (!ParseConnection(connection))
        throw ETetheringException("Not an address of the form a.b.c.d:port: " + connection);
    UpdatePairingCodeFile(path, [&](PairingCodeFile& file) { file.PairedAddresses[viewerIdentifier] = connection; });
}

}  // namespace tether
