#pragma once

#include <cstdint>
#include <string>

namespace tether {

// Settings every program on the framework reads at start (never writes).
//
//   TETHER_PASSWORD        the pairing password; overrides the config file
//   TETHER_CONFIG          path of the config file (see LoadTetheringSettings)
//   TETHER_LOOPBACK_ONLY=1 search and listen on 127.0.0.1 only
//   TETHER_PORT_BASE=<n>   first discovery port; session ports follow the range
//   TETHER_TIME_SCALE=<x>  0 < x <= 1: shortens the search and profile
//                          discovery limits (tests)
struct TetheringSettings {
    std::string Password;
    bool LoopbackOnly = false;
    std::uint16_t PortBase = 0;  // 0: the framework's default
    double TimeScale = 1.0;
    // Silence after which a link counts as dead (keepalive); 0: 10000 ms.
    // Pings go out at a quarter of it. Tests shorten it.
    int KeepAliveMs = 0;
};

// Reads the environment, then the config file for what the environment does
// not set. Raises ETetheringException naming the file or variable on an
// unreadable or malformed setting.
TetheringSettings LoadTetheringSettings();

// The settings loaded once for this process (LoadTetheringSettings on first use).
const TetheringSettings& ProcessTetheringSettings();

}  // namespace tether
