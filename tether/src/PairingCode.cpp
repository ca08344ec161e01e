// The pairing code: which codes are refused, making a new one, and storing
// it in the user's config file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sodium.h>

#include "Crypto.h"
#include "tether/TetheringSettings.h"
#include "tether/TetheringTypes.h"

namespace tether {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";

// SHA-256 of the password that earlier versions shipped in every copy.
constexpr unsigned char kShippedPasswordDigest[crypto_hash_sha256_BYTES] = {
    0x9e, 0x8f, 0x42, 0xda, 0x25, 0xf8, 0xba, 0x7a, 0xbf, 0xaa, 0xc2, 0x65, 0xed, 0x93, 0x35, 0x49,
    0x9d, 0x7d, 0x47, 0x65, 0x5b, 0xea, 0x00, 0x8e, 0x7b, 0x83, 0x09, 0x4a, 0x18, 0x91, 0xed, 0x94};

const char* Env(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

[[noreturn]] void Fail(const std::string& what, const fs::path& path)
{
    throw ETetheringException("Cannot store the pairing code in " + path.string() + ": " + what + " (" +
                              std::strerror(errno) + ")");
}

}  // namespace

std::string PairingCodeProblem(const std::string& code)
{
    if (code.size() < kMinPairingCodeLength)
        return "The pairing code must have at least " + std::to_string(kMinPairingCodeLength) + " characters";
    crypto::EnsureSodium();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(code.data()), code.size());
    if (sodium_memcmp(digest, kShippedPasswordDigest, sizeof digest) == 0)
        return "The pairing code is the password that earlier versions shipped to everyone; use the viewer's own code";
    if (code.find_first_of("\r\n") != std::string::npos)
        return "The pairing code must be one line";
    return "";
}

std::string GeneratePairingCode()
{
    crypto::EnsureSodium();
    std::string code;
    for (std::size_t i = 0; i < kGeneratedPairingCodeLength; ++i)
        code.push_back(kAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kAlphabet.size()))]);
    return code;
}

std::string UserConfigPath()
{
    if (const char* explicitPath = Env("TETHER_CONFIG"))
        return explicitPath;
    if (const char* xdg = Env("XDG_CONFIG_HOME"))
        return (fs::path(xdg) / "tavlore/tether.conf").string();
    if (const char* home = Env("HOME"))
        return (fs::path(home) / ".config/tavlore/tether.conf").string();
    throw ETetheringException("No place for the tethering config file: set HOME, XDG_CONFIG_HOME or TETHER_CONFIG");
}

std::string StorePairingCode(const std::string& code)
{
    if (const std::string problem = PairingCodeProblem(code); !problem.empty())
        throw ETetheringException(problem);
    const fs::path path = UserConfigPath();
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        errno = ec.value();
        Fail("cannot create its folder", path);
    }
    // A new file beside the old one, written whole, then renamed over it.
    std::string temporary = folder / path.filename();
    temporary += ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());  // mode 0600
    if (fd < 0)
        Fail("cannot create a temporary file", path);
    const std::string text =
        "# Tavlore networking settings. Keep this file readable by you alone.\npassword = " + code + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    const bool complete = written == text.size() && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    sodium_memzero(const_cast<char*>(text.data()), text.size());
    if (!complete || ::rename(temporary.c_str(), path.c_str()) != 0) {
        errno = complete ? errno : savedErrno;
        ::unlink(temporary.c_str());
        Fail("writing failed", path);
    }
    return path.string();
}

}  // namespace tether
