// The user's config file with the pairing codes: where it is, reading it
// with its safety checks, and changing it under a lock.

#include "tether/PairingCodeFile.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>

#include <sodium.h>

#include "Crypto.h"
#include "PrivateFiles.h"
#include "SystemError.h"
#include "tether/TetheringSettings.h"
#include "tether/TetheringTypes.h"

namespace tether {

namespace {

using namespace std::chrono_literals;

// Parse and Render share these keys, so what one writes the other reads. Renaming a key makes
// existing files fail as an unknown setting.
constexpr std::string_view kViewerIdentifierKey = "viewer-identifier";
constexpr std::string_view kViewerCodeKey = "viewer-code";
constexpr std::string_view kPairedViewerKey = "paired-viewer";
constexpr std::string_view kLegacyKey = "password";
// 1 << 20 is 1,048,576 bytes, the limit handed to ReadPrivateFile.
constexpr std::size_t kMaxFileSize = 1 << 20;

// A variable that is set but empty counts as not set, so the caller falls back to its next choice.
const char* Env(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Strips "\r" too, because getline splits at "\n" only and a file with Windows line ends would
// keep it in each value.
std::string Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return "";
    const auto last = text.find_last_not_of(" \t\r");
    // For " a b " first is 1 and last is 3, so three characters are taken and the inner blank
    // stays.
    return std::string(text.substr(first, last - first + 1));
}

[[noreturn]] void Refuse(const std::string& path, const std::string& why)
{
    throw ETetheringException("The tethering config file " + path + " " + why);
}

// Returns the normalized form, so codes in memory compare equal however they were grouped or cased
// in the file.
std::string CheckedCode(const std::string& value, const std::string& path, int line)
{
    if (const std::string problem = PairingCodeProblem(value); !problem.empty())
        throw ETetheringException(problem + ": line " + std::to_string(line) + " of the tethering config file " + path);
    return NormalizePairingCode(value);
}

// Reads the whole text or throws at the first bad line; no half-read result gets out. Empty text
// gives a result with nothing set. When a key is repeated, the later line wins.
PairingCodeFile Parse(const std::string& text, const std::string& path)
{
    PairingCodeFile file;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // Takes the line number by reference, so it reports the line being read. It throws on each
    // call, and the code after the calls relies on that.
    auto malformed = [&](const std::string& what) {
        throw ETetheringException(what + " on line " + std::to_string(number) + " of the tethering config file " +
                                  path);
    };
    while (std::getline(in, line)) {
        ++number;
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        // Only the first "=" splits the line; a later one belongs to the value.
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
        } else if (key.rfind(kPairedViewerKey, 0) == 0 && key.size() > kPairedViewerKey.size() &&
                   (key[kPairedViewerKey.size()] == ' ' || key[kPairedViewerKey.size()] == '\t')) {
            // The key here is "paired-viewer", a blank, then the identifier. Something like
            // "paired-viewers" has no blank at that place and ends as an unknown setting.
            const std::string identifier = Trim(std::string_view(key).substr(kPairedViewerKey.size()));
            if (!IsManagerIdentifier(identifier))
                malformed("The viewer identifier is not of the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
            file.PairedViewers[identifier] = CheckedCode(value, path, number);
        } else if (key == kLegacyKey) {
            // Kept as written and not checked here; LoadViewerIdentity checks it when it turns it
            // into the viewer's code.
            file.LegacyPassword = value;
        } else {
            // Refused rather than skipped: Render writes only the settings it knows, so a skipped
            // one would vanish at the next update.
            malformed("Unknown setting '" + key + "'");
        }
    }
    return file;
}

// Writes the file anew from the fields alone, so comments a user added by hand are not kept. Empty
// fields get no line, which Parse reads back as empty.
std::string Render(const PairingCodeFile& file)
{
    std::string text = "# Tavlore networking settings. Keep this file readable by you alone.\n";
    if (!file.ViewerIdentifier.empty() || !file.ViewerCode.empty()) {
        text += "# The viewer of this user: its identifier and its pairing code.\n";
        if (!file.ViewerIdentifier.empty())
            text += std::string(kViewerIdentifierKey) + " = " + file.ViewerIdentifier + "\n";
        // Written with hyphens for people to read; CheckedCode takes them out again on reading.
        if (!file.ViewerCode.empty())
            text += std::string(kViewerCodeKey) + " = " + FormatPairingCode(file.ViewerCode) + "\n";
    }
    if (!file.PairedViewers.empty()) {
        text += "# Codes that Tavlore paired with, by viewer identifier.\n";
        for (const auto& [identifier, code] : file.PairedViewers)
            text += std::string(kPairedViewerKey) + " " + identifier + " = " + FormatPairingCode(code) + "\n";
    }
    if (!file.LegacyPassword.empty())
        text += "# The pairing code of an earlier version.\n" + std::string(kLegacyKey) + " = " + file.LegacyPassword +
                "\n";
    return text;
}

}  // namespace

// TETHER_CONFIG names the file itself and wins over the user's config folder. With neither there
// is no default place, so it throws.
std::string UserConfigPath()
{
    if (const char* explicitPath = Env("TETHER_CONFIG"))
        return explicitPath;
    if (const std::string folder = tavlore::os::UserConfigFolder(); !folder.empty())
        return tavlore::os::PathInFolder(folder, "tether.conf");
    throw ETetheringException("No place for the tethering config file: set " +
                              tavlore::os::UserConfigFolderVariables() + " or TETHER_CONFIG");
}

// Turns system errors and refusals into ETetheringException, so callers handle one kind of
// failure.
PairingCodeFile ReadPairingCodeFile(const std::string& path)
{
    tavlore::os::PrivateFile stored;
    try {
        stored = tavlore::os::ReadPrivateFile(path, kMaxFileSize);
    } catch (const tavlore::os::SystemError& error) {
        throw ETetheringException("Cannot read the tethering config file " + path + ": " + error.what());
    }
    if (stored.Result == tavlore::os::PrivateFile::Outcome::Refused)
        Refuse(path, stored.Reason);
    PairingCodeFile file;
    try {
        file = Parse(stored.Text, path);
    } catch (...) {
        // The raw text holds the codes, so it is wiped on the failing path as well as after a good
        // parse. sodium_memzero is used because a compiler may drop a plain memset on memory that
        // is about to be freed.
        sodium_memzero(stored.Text.data(), stored.Text.size());
        throw;
    }
    sodium_memzero(stored.Text.data(), stored.Text.size());
    return file;
}

// Reads, changes and writes the file as one step under the folder's lock. If the read or the
// change throws, nothing is written and the file stays as it was.
void UpdatePairingCodeFile(const std::string& path, const std::function<void(PairingCodeFile&)>& change)
{
    const std::string folder = tavlore::os::FolderOf(path);
    try {
        // Comes before the lock, since the lock is on this folder and it has to exist.
        tavlore::os::MakePrivateFolders(folder);
    } catch (const tavlore::os::SystemError& error) {
        throw ETetheringException("Cannot make the folder " + error.Path() + " of the tethering config file " + path +
                                  ": " + error.what());
    }
    // One program at a time changes the file; a change of another program
    // is waited for a little.
    std::optional<tavlore::os::FolderLock> lock;
    // The optional lets opening and locking fail with separate messages, while the lock object
    // still lives to the end of the function, past the write.
    try {
        lock.emplace(folder);
    } catch (const tavlore::os::SystemError& error) {
        throw ETetheringException("Cannot open the folder of the tethering config file " + path + ": " + error.what());
    }
    try {
        lock->Lock(2s);
    } catch (const tavlore::os::SystemError& error) {
        throw ETetheringException("Cannot lock the folder of the tethering config file " + path + ": " + error.what());
    }
    // Read only once the lock is held. A copy read earlier could miss another program's change,
    // and writing it back would undo that change.
    PairingCodeFile file = ReadPairingCodeFile(path);
    change(file);
    std::string text = Render(file);
    try {
        tavlore::os::WritePrivateFile(path, text);
    } catch (const tavlore::os::SystemError& error) {
        sodium_memzero(text.data(), text.size());
        throw ETetheringException("Cannot write the tethering config file " + path + ": " + error.what());
    }
    sodium_memzero(text.data(), text.size());
}

// The usual case reads the file without locking or writing. Only when the identifier or the code
// is missing does it go through an update that fills the gaps.
ViewerIdentity LoadViewerIdentity(const std::string& path)
{
    const PairingCodeFile stored = ReadPairingCodeFile(path);
    if (!stored.ViewerIdentifier.empty() && !stored.ViewerCode.empty())
        return {stored.ViewerIdentifier, stored.ViewerCode, false};
    ViewerIdentity identity;
    // The update reads the file again under the lock, so each field is tested anew: another
    // program may have filled it since the first read, and its values must then be kept.
    UpdatePairingCodeFile(path, [&](PairingCodeFile& file) {
        if (file.ViewerIdentifier.empty())
            file.ViewerIdentifier = crypto::RandomIdentifier();
        if (file.ViewerCode.empty() && !file.LegacyPassword.empty()) {
            // Throwing here leaves the file unwritten, so the old password line is still there for
            // the user to remove.
            if (const std::string problem = PairingCodeProblem(file.LegacyPassword); !problem.empty())
                throw ETetheringException(problem + ": the password of the tethering config file " + path +
                                          " (remove that line and the viewer makes a new code)");
            file.ViewerCode = NormalizePairingCode(file.LegacyPassword);
            // Clearing it makes Render leave the line out, so the old password is taken over only
            // once.
            file.LegacyPassword.clear();
        }
        // Reached without a code only when there was no old password either. MadeCode tells the
        // caller that this code is new.
        if (file.ViewerCode.empty()) {
            file.ViewerCode = GeneratePairingCode();
            identity.MadeCode = true;
        }
        // Copied out here because the file's contents live only inside the update. If the write
        // then fails, the exception keeps the caller from using a code that was not stored.
        identity.Identifier = file.ViewerIdentifier;
        identity.Code = file.ViewerCode;
    });
    return identity;
}

// Both checks come before the file is touched, as Parse would refuse the whole file over one bad
// line. An existing code for the same viewer is replaced.
void StorePairedViewerCode(const std::string& path, const std::string& viewerIdentifier, const std::string& code)
{
    if (!IsManagerIdentifier(viewerIdentifier))
        throw ETetheringException("Not a viewer identifier: " + viewerIdentifier);
    if (const std::string problem = PairingCodeProblem(code); !problem.empty())
        throw ETetheringException(problem);
    UpdatePairingCodeFile(
        path, [&](PairingCodeFile& file) { file.PairedViewers[viewerIdentifier] = NormalizePairingCode(code); });
}

}  // namespace tether
