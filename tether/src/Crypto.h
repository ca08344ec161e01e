#pragma once

// The cryptography of a session around its handshake (Cpace.h): random
// values and the sealed frames.
//
//   frame = ChaCha20-Poly1305-IETF(key, nonce = 0^4 | counter as 64-bit little endian)
//
// Each direction counts its frames from 0; a frame that is tampered with,
// replayed, dropped or reordered fails to open.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Secret.h"

namespace tether::crypto {

using Key = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kTagBytes = 16;

// Initialises libsodium once; throws ETetheringException when it cannot.
void EnsureSodium();

std::uint32_t RandomUInt32();
std::string RandomIdentifier();  // "{8-4-4-4-12}" hexadecimal

// One direction of a sealed session; the key stays in guarded memory. Both
// directions of a link share one block (guarded allocations are costly).
class SealingKey {
public:
    SealingKey(SharedSecret keys, std::size_t offset);  // 32 bytes at offset
    explicit SealingKey(const Key& key);                // tests and fuzzing
    std::string Seal(const std::string& plain);
    // Nullopt when the frame is not the next one sealed with this key.
    std::optional<std::string> Open(const char* data, std::size_t size);

private:
    const unsigned char* Bytes() const { return keys_->Data() + offset_; }

    SharedSecret keys_;
    std::size_t offset_ = 0;
    std::uint64_t counter_ = 0;
};

}  // namespace tether::crypto
