/*
 * Reads the TETHER_ environment variables into a settings object and keeps one copy for the whole
 * process. A variable that is unset or empty leaves the default in place, and a malformed one
 * throws ETetheringException. The shared copy is loaded on first use, and its password can be
 * wiped afterwards.
 */
#include "tether/TetheringSettings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sodium.h>

#include "tether/TetheringTypes.h"

namespace tether {

namespace {

const char* Env(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

}  // namespace

TetheringSettings LoadTetheringSettings()
{
    TetheringSettings settings;
    if (const char* loopback = Env("TETHER_LOOPBACK_ONLY")) {
        const std::string value = loopback;
        if (value != "0" && value != "1")
            throw ETetheringException("TETHER_LOOPBACK_ONLY must be 0 or 1, not '" + value + "'");
        settings.LoopbackOnly = value == "1";
    }
    if (const char* base = Env("TETHER_PORT_BASE")) {
        char* end = nullptr;
        // strtol does not clear errno on success, so an old error would look like a range failure.
        errno = 0;
        const long port = std::strtol(base, &end, 10);
        // The upper bound is 65535 - 40 = 65495, so base + 40 still fits in 16 bits.
        if (errno != 0 || *end != '\0' || port < 1024 || port > 65535 - 40)
            throw ETetheringException(std::string("TETHER_PORT_BASE must be a port from 1024 to 65495, not '") + base +
                                      "'");
        settings.PortBase = static_cast<std::uint16_t>(port);
    }
    if (const char* scale = Env("TETHER_TIME_SCALE")) {
        char* end = nullptr;
        const double value = std::strtod(scale, &end);
        // Written as a negated range so that "nan", which strtod accepts, fails too.
        if (*end != '\0' || !(value > 0.0 && value <= 1.0))
            throw ETetheringException(std::string("TETHER_TIME_SCALE must be a number above 0 and at most 1, not '") +
                                      scale + "'");
        settings.TimeScale = value;
    }
    if (const char* password = Env("TETHER_PASSWORD")) {
        if (const std::string problem = PairingCodeProblem(password); !problem.empty())
            throw ETetheringException(problem + ": TETHER_PASSWORD");
        settings.Password = NormalizePairingCode(password);
    }
    return settings;
}

namespace {

TetheringSettings processSettings;
bool processSettingsLoaded = false;

}  // namespace

const TetheringSettings& ProcessTetheringSettings()
{
    // Runs once, even with concurrent first calls; if loading throws, the next call tries again.
    static const bool loaded = [] {
        processSettings = LoadTetheringSettings();
        processSettingsLoaded = true;
        return true;
    }();
    (void)loaded;
    return processSettings;
}

void ForgetProcessPairingCode()
{
    std::string& kept = processSettings.Password;
    if (!processSettingsLoaded)
        return;
    // Zeroed before clear(), which would only reset the length and leave the characters in memory.
    sodium_memzero(kept.data(), kept.size());
    kept.clear();
    kept.shrink_to_fit();
}

}  // namespace tether
