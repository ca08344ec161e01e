#pragma once

// The cryptography of a session: the pairing key derived from the password,
// the proofs of the handshake, the per-direction keys and the sealed frames.
//
//   psk       = Argon2id(password, salt "tavlore.tether.1", ops 2, mem 8 MiB)
//   T         = clientNonce | serverNonce | len(clientId) | clientId | len(serverId) | serverId
//   proof(X)  = BLAKE2b-256(key psk, "tvth1 " X | T)   X = "server-proof" / "client-proof"
//   key(X)    = BLAKE2b-256(key psk, "tvth1 " X | T)   X = "client-to-server" / "server-to-client"
//   frame     = ChaCha20-Poly1305-IETF(key, nonce = 0^4 | counter as 64-bit little endian)
//
// Each direction counts its frames from 0; a frame that is tampered with,
// replayed, dropped or reordered fails to open.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "Wire.h"

namespace tether::crypto {

using Key = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kTagBytes = 16;

// Initialises libsodium once; throws ETetheringException when it cannot.
void EnsureSodium();

// Derives the pairing key; computed once per distinct password in a process.
Key DerivePairingKey(const std::string& password);

wire::Nonce RandomNonce();
std::uint32_t RandomUInt32();
std::string RandomIdentifier();  // "{8-4-4-4-12}" hexadecimal

struct Transcript {
    wire::Nonce ClientNonce{};
    wire::Nonce ServerNonce{};
    std::string ClientId;
    std::string ServerId;
};

wire::Proof ServerProof(const Key& psk, const Transcript& t);
wire::Proof ClientProof(const Key& psk, const Transcript& t);
bool ProofsEqual(const wire::Proof& a, const wire::Proof& b);  // constant time

// One direction of a sealed session.
class SealingKey {
public:
    explicit SealingKey(const Key& key) : key_(key) {}
    std::string Seal(const std::string& plain);
    // Nullopt when the frame is not the next one sealed with this key.
    std::optional<std::string> Open(const char* data, std::size_t size);

private:
    Key key_;
    std::uint64_t counter_ = 0;
};

struct SessionKeys {
    Key Send;
    Key Receive;
};
SessionKeys DeriveSessionKeys(const Key& psk, const Transcript& t, bool isClient);

}  // namespace tether::crypto
