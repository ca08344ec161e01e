/*
 * Builds the settings from TETHER_ environment variables, rejecting malformed values with an
 * exception, and keeps one copy for the whole process. The copy is filled on first request, and
 * its password can later be wiped together with the variable it came from.
 */
#include "tether/TetheringSettings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sodium.h>

#include "tether/TetheringTypes.h"

namespace tether {

namespace {

// An empty variable counts as unset, so the parsers below never see an empty string.
const char* Env(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

}  // namespace

// A PortBase of 0 selects the default. The sum must fit 16 bits: the highest base the loader
// accepts, 65495, gives exactly 65535.
std::uint16_t PortAfterRanges(const TetheringSettings& settings)
{
    const unsigned base = settings.PortBase ? settings.PortBase : kDefaultPortBase;
    return static_cast<std::uint16_t>(base + 40);
}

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
        errno = 0;
        const long port = std::strtol(base, &end, 10);
        // strtol reports overflow only through errno, hence the reset before the call. The end
        // check refuses trailing text such as "8080x".
        if (errno != 0 || *end != '\0' || port < 1024 || port > 65535 - 40)
            throw ETetheringException(std::string("TETHER_PORT_BASE must be a port from 1024 to 65495, not '") + base +
                                      "'");
        settings.PortBase = static_cast<std::uint16_t>(port);
    }
    if (const char* scale = Env("TETHER_TIME_SCALE")) {
        char* end = nullptr;
        const double value = std::strtod(scale, &end);
        // The range is tested in negated form so that "nan", which strtod accepts, fails too; 0.5
        // and 1 pass, 0 and 1.5 do not.
        if (*end != '\0' || !(value > 0.0 && value <= 1.0))
            throw ETetheringException(std::string("TETHER_TIME_SCALE must be a number above 0 and at most 1, not '") +
                                      scale + "'");
        settings.TimeScale = value;
    }
    if (const char* password = Env("TETHER_PASSWORD")) {
        if (const std::string problem = ConfiguredPairingCodeProblem(password); !problem.empty())
            throw ETetheringException(problem + ": TETHER_PASSWORD");
        settings.Password = NormalizePairingCode(password);
    }
    return settings;
}

namespace {

TetheringSettings processSettings;
// Lets ForgetProcessPairingCode see whether there is a copy to wipe without triggering a load.
bool processSettingsLoaded = false;

}  // namespace

const TetheringSettings& ProcessTetheringSettings()
{
    // The static initializer runs once, even with concurrent callers. If loading throws, it stays
    // undone and the next call tries again.
    static const bool loaded = [] {
        processSettings = LoadTetheringSettings();
        processSettingsLoaded = true;
        return true;
    }();
    (void)loaded;
    return processSettings;
}

void WipePairingCode(std::string& code)
{
    // Must come before shrink_to_fit, which may free the buffer with its contents. Capacity is
    // used to cover leftovers past the current length.
    sodium_memzero(code.data(), code.capacity());
    code.clear();
    code.shrink_to_fit();
}

void ForgetProcessPairingCode()
{
    // The environment keeps no copy either (nor /proc/<pid>/environ): the
    // variable's value is wiped where it lies.
    if (char* variable = std::getenv("TETHER_PASSWORD"))
        sodium_memzero(variable, std::strlen(variable));
    // If nothing was loaded yet, a later load finds the wiped variable empty and treats it as
    // unset.
    if (processSettingsLoaded)
        WipePairingCode(processSettings.Password);
}

}  // namespace tether
