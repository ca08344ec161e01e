#include "tether/TetheringSettings.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sodium.h>

#include "tether/TetheringTypes.h"

namespace tether {

namespace {

namespace fs = std::filesystem;

const char* Env(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The user's config file when it exists; empty when there is none yet.
fs::path FindConfigFile()
{
    fs::path path;
    try {
        path = UserConfigPath();
    } catch (const ETetheringException&) {
        return {};  // no home: no file
    }
    std::error_code ec;
    return fs::is_regular_file(path, ec) ? path : fs::path();
}

// Reads "key = value" lines; '#' starts a comment line. Only `password` is known.
std::string ReadPasswordFromFile(const fs::path& path)
{
    std::ifstream in(path);
    if (!in)
        throw ETetheringException("Cannot read the tethering config file " + path.string());
    std::string line;
    std::string password;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        const auto equals = trimmed.find('=');
        if (equals == std::string::npos)
            throw ETetheringException("Malformed line " + std::to_string(number) + " in the tethering config file " +
                                      path.string() + ": expected key = value");
        const std::string key = Trim(trimmed.substr(0, equals));
        const std::string value = Trim(trimmed.substr(equals + 1));
        if (key == "password") {
            if (const std::string problem = PairingCodeProblem(value); !problem.empty())
                throw ETetheringException(problem + ": the tethering config file " + path.string());
            password = value;
        } else {
            throw ETetheringException("Unknown setting '" + key + "' on line " + std::to_string(number) +
                                      " of the tethering config file " + path.string());
        }
    }
    return password;  // empty: no code yet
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
        errno = 0;
        const long port = std::strtol(base, &end, 10);
        if (errno != 0 || *end != '\0' || port < 1024 || port > 65535 - 40)
            throw ETetheringException(std::string("TETHER_PORT_BASE must be a port from 1024 to 65495, not '") + base +
                                      "'");
        settings.PortBase = static_cast<std::uint16_t>(port);
    }
    if (const char* scale = Env("TETHER_TIME_SCALE")) {
        char* end = nullptr;
        const double value = std::strtod(scale, &end);
        if (*end != '\0' || !(value > 0.0 && value <= 1.0))
            throw ETetheringException(std::string("TETHER_TIME_SCALE must be a number above 0 and at most 1, not '") +
                                      scale + "'");
        settings.TimeScale = value;
    }
    if (const char* password = Env("TETHER_PASSWORD")) {
        if (const std::string problem = PairingCodeProblem(password); !problem.empty())
            throw ETetheringException(problem + ": TETHER_PASSWORD");
        settings.Password = password;
        return settings;
    }
    const fs::path config = FindConfigFile();
    if (!config.empty())
        settings.Password = ReadPasswordFromFile(config);
    return settings;
}

namespace {

TetheringSettings processSettings;
bool processSettingsLoaded = false;

}  // namespace

const TetheringSettings& ProcessTetheringSettings()
{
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
    sodium_memzero(kept.data(), kept.size());
    kept.clear();
    kept.shrink_to_fit();
}

}  // namespace tether
