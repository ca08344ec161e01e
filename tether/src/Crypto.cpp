/*
 * Supplies random values and seals the frames of a session. A SealingKey covers one direction and
 * counts its frames; the sender and the receiver each derive the nonce from their own counter,
 * which is not transmitted. The two counters agree as long as each sealed frame is opened once and
 * in order.
 */
#include "Crypto.h"

#include <cstdio>
#include <cstring>

#include <sodium.h>

#include "tether/TetheringTypes.h"

namespace tether::crypto {

namespace {

void MakeNonce(std::uint64_t counter, unsigned char* nonce)
{
    // Bytes 0 to 3 stay zero. A counter of 258 puts 2 in byte 4 and 1 in byte 5.
    std::memset(nonce, 0, crypto_aead_chacha20poly1305_ietf_NPUBBYTES);
    for (int i = 0; i < 8; ++i)
        nonce[4 + i] = static_cast<unsigned char>(counter >> (8 * i));
}

}  // namespace

void EnsureSodium()
{
    // Set once, even with several threads calling; sodium_init returns 1 when the library was
    // already initialised, which counts as ready. After a failure each later call throws again.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw ETetheringException("The cryptography library could not be initialised");
}

std::uint32_t RandomUInt32()
{
    EnsureSodium();
    return randombytes_random();
}

std::string RandomIdentifier()
{
    EnsureSodium();
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    // The text takes 38 characters and a terminating zero. All 16 bytes are random, with no
    // version bits set.
    char text[40];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

SealingKey::SealingKey(SharedSecret keys, std::size_t offset) : keys_(std::move(keys)), offset_(offset) {}

SealingKey::SealingKey(const Key& key)
    : keys_(MakeSharedSecret(std::string_view(reinterpret_cast<const char*>(key.data()), key.size())))
{
}

std::string SealingKey::Seal(const std::string& plain)
{
    unsigned char nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES];
    // A nonce must not repeat under one key, so the counter moves with each seal, and a copy of
    // this object must not be used for sealing alongside it.
    MakeNonce(counter_++, nonce);
    std::string out(plain.size() + kTagBytes, '\0');
    unsigned long long length = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(out.data()), &length,
                                              reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                                              nullptr, 0, nullptr, nonce, Bytes());
    out.resize(length);
    return out;
}

std::optional<std::string> SealingKey::Open(const char* data, std::size_t size)
{
    // A frame of exactly 16 bytes is a bare tag and opens to an empty string.
    if (size < kTagBytes)
        return std::nullopt;
    unsigned char nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES];
    MakeNonce(counter_, nonce);
    std::string out(size - kTagBytes, '\0');
    unsigned long long length = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()), &length, nullptr,
                                                  reinterpret_cast<const unsigned char*>(data), size, nullptr, 0, nonce,
                                                  Bytes()) != 0)
        return std::nullopt;
    // Moves on success alone, so a rejected frame leaves the expected counter as it was.
    ++counter_;
    out.resize(length);
    return out;
}

}  // namespace tether::crypto
