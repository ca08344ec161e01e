#include "tether/TetheringSettings.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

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

fs::path ExecutableDirectory()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    return fs::path(std::string(buffer, static_cast<std::size_t>(length))).parent_path();
}

// The first config file that exists, in the documented order; empty if none.
fs::path FindConfigFile()
{
    if (const char* explicitPath = Env("TETHER_CONFIG"))
        return explicitPath;  // named explicitly: must exist (checked by the reader)
    std::vector<fs::path> candidates;
    if (const char* xdg = Env("XDG_CONFIG_HOME"))
        candidates.push_back(fs::path(xdg) / "tavlore/tether.conf");
    else if (const char* home = Env("HOME"))
        candidates.push_back(fs::path(home) / ".config/tavlore/tether.conf");
    const fs::path exeDir = ExecutableDirectory();
    if (!exeDir.empty()) {
        candidates.push_back(exeDir / "tether.conf");
        candidates.push_back(exeDir / "../share/tavlore/tether.conf");
    }
    candidates.push_back("/etc/tavlore/tether.conf");
    for (const auto& candidate : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec))
            return candidate;
    }
    return {};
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
            if (value.empty())
                throw ETetheringException("Empty password in the tethering config file " + path.string());
            password = value;
        } else {
            throw ETetheringException("Unknown setting '" + key + "' on line " + std::to_string(number) +
                                      " of the tethering config file " + path.string());
        }
    }
    if (password.empty())
        throw ETetheringException("No password in the tethering config file " + path.string());
    return password;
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
    if (const char* password = std::getenv("TETHER_PASSWORD"); password && *password) {
        settings.Password = password;
        return settings;
    }
    const fs::path config = FindConfigFile();
    if (!config.empty())
        settings.Password = ReadPasswordFromFile(config);
    return settings;
}

const TetheringSettings& ProcessTetheringSettings()
{
    static const TetheringSettings settings = LoadTetheringSettings();
    return settings;
}

}  // namespace tether
