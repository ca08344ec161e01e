#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tether {

// Settings every program on the framework reads from its environment at
// start. The user's config file, with the pairing codes, is read and written
// through PairingCodeFile.h.
//
//   TETHER_PASSWORD        a pairing code (see PairingCodeProblem): a
//                          viewer's own code, the code a remote tries on
//                          every viewer; overrides the config file
//   TETHER_CONFIG          path of the config file (see UserConfigPath)
//   TETHER_LOOPBACK_ONLY   0 or 1: 1 searches and listens on 127.0.0.1 only
//   TETHER_PORT_BASE=<n>   1024 to 65495: first discovery port; the session
//                          ports follow the range of 20
//   TETHER_TIME_SCALE=<x>  0 < x <= 1: shortens the search, the profile
//                          discovery and the request time limits (tests)
struct TetheringSettings {
    std::string Password;  // the pairing code, normalized; empty when none is configured
    // The manager's identifier ("{8-4-4-4-12}" hexadecimal); empty: a
    // random one per manager. A viewer keeps one in its config file.
    std::string ManagerIdentifier;
    bool LoopbackOnly = false;
    std::uint16_t PortBase = 0;  // 0: the framework's default
    double TimeScale = 1.0;
    // Silence after which a link counts as dead (keepalive); 0: 10000 ms.
    // Pings go out at a quarter of it. Tests shorten it.
    int KeepAliveMs = 0;
};

// The port base when none is set: discovery on 47120..47139 (UDP), sessions
// on 47140..47159 (TCP).
inline constexpr std::uint16_t kDefaultPortBase = 47120;

// The TCP port right after the framework's two ranges (its port base + 40),
// where a program may serve something of its own (the viewer's web remote).
std::uint16_t PortAfterRanges(const TetheringSettings& settings);

// Reads the environment. Raises ETetheringException naming the variable on a
// malformed setting or an unusable code.
TetheringSettings LoadTetheringSettings();

// The settings loaded once for this process (LoadTetheringSettings on first use).
const TetheringSettings& ProcessTetheringSettings();

// Wipes the pairing code from the process settings and the value of
// TETHER_PASSWORD in the environment. A program calls it once
// its manager holds the code (in guarded memory), so the process keeps no
// other copy; managers made after it get no code from the process settings
// (LoadTetheringSettings reads it again). Main thread.
void ForgetProcessPairingCode();

// Wipes a copy of a pairing code and empties it (its memory is overwritten,
// not just freed).
void WipePairingCode(std::string& code);

// ---- the pairing code ----
//
// People read a code off a screen and type it: letter case, blanks and
// dashes do not matter, and a code is shown in groups of five. A viewer's
// own code has kPairingCodeLength characters of kPairingCodeAlphabet (no
// look-alikes: no 0, 1, I, L or O).

inline constexpr std::string_view kPairingCodeAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
inline constexpr std::size_t kPairingCodeLength = 10;
// The shortest code TETHER_PASSWORD and the config file take.
inline constexpr std::size_t kMinPairingCodeLength = 10;

// The code as typed, without blanks and dashes and with its letters in
// upper case: "abcde-fghjk" and "ABCDE FGHJK" both give "ABCDEFGHJK".
std::string NormalizePairingCode(std::string_view typed);

// The code normalized and shown in groups of five joined by '-': "ABCDE-FGHJK".
std::string FormatPairingCode(std::string_view code);

// Why `code` cannot be a configured code (TETHER_PASSWORD, the config file),
// as a sentence; empty when it can. Taken: at least kMinPairingCodeLength
// characters of the alphabet once normalized. Refused besides: the password
// that earlier versions shipped to everyone.
std::string PairingCodeProblem(std::string_view code);

// Why `code` cannot be a code configured in TETHER_PASSWORD or the config
// file, as a sentence; empty when it can: PairingCodeProblem's rule, and no
// trivial pattern (one character repeated, a run of the alphabet or of the
// digits, up or down), which anyone would guess first.
std::string ConfiguredPairingCodeProblem(std::string_view code);

// Why `typed` cannot be a viewer's code, as a sentence for the person who
// typed it; empty when it can: exactly kPairingCodeLength characters of the
// alphabet once normalized.
std::string EnteredPairingCodeProblem(std::string_view typed);

// A fresh random code of kPairingCodeLength characters of the alphabet.
std::string GeneratePairingCode();

// Whether `text` has the braced hexadecimal form of a manager identifier,
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
bool IsManagerIdentifier(std::string_view text);

}  // namespace tether
