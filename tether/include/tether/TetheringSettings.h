#pragma once

#include <cstdint>
#include <string>

namespace tether {

// Settings every program on the framework reads at start. Only the pairing
// code is ever written (StorePairingCode).
//
//   TETHER_PASSWORD        the pairing code; overrides the config file
//   TETHER_CONFIG          path of the config file (see UserConfigPath)
//   TETHER_LOOPBACK_ONLY=1 search and listen on 127.0.0.1 only
//   TETHER_PORT_BASE=<n>   first discovery port; session ports follow the range
//   TETHER_TIME_SCALE=<x>  0 < x <= 1: shortens the search and profile
//                          discovery limits (tests)
struct TetheringSettings {
    std::string Password;  // the pairing code; empty when none is configured
    bool LoopbackOnly = false;
    std::uint16_t PortBase = 0;  // 0: the framework's default
    double TimeScale = 1.0;
    // Silence after which a link counts as dead (keepalive); 0: 10000 ms.
    // Pings go out at a quarter of it. Tests shorten it.
    int KeepAliveMs = 0;
};

// Reads the environment, then the user's config file for what the
// environment does not set. Raises ETetheringException naming the file or
// variable on an unreadable or malformed setting or an unusable code.
TetheringSettings LoadTetheringSettings();

// The settings loaded once for this process (LoadTetheringSettings on first use).
const TetheringSettings& ProcessTetheringSettings();

// Wipes the pairing code from the process settings. A program calls it once
// its manager holds the code (in guarded memory), so the process keeps no
// other copy; managers made after it get no code from the process settings
// (LoadTetheringSettings reads it again). Main thread.
void ForgetProcessPairingCode();

// ---- the pairing code ----

inline constexpr std::size_t kMinPairingCodeLength = 8;
inline constexpr std::size_t kGeneratedPairingCodeLength = 10;

// Why `code` cannot be used, as a sentence; empty when it can. Refused: codes
// shorter than kMinPairingCodeLength and the password that earlier versions
// shipped to everyone.
std::string PairingCodeProblem(const std::string& code);

// A fresh random code of kGeneratedPairingCodeLength characters from an
// alphabet without look-alikes (no 0, 1, I, L or O).
std::string GeneratePairingCode();

// The user's config file: TETHER_CONFIG, else
// $XDG_CONFIG_HOME/tavlore/tether.conf, else ~/.config/tavlore/tether.conf.
std::string UserConfigPath();

// Writes `code` as the user's config file, replacing it atomically, readable
// by the user alone (0600); returns the file's path. Raises
// ETetheringException naming the file when it cannot.
std::string StorePairingCode(const std::string& code);

}  // namespace tether
