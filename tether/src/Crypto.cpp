#include "Crypto.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include <sodium.h>

#include "tether/TetheringTypes.h"

namespace tether::crypto {

namespace {

constexpr char kSalt[] = "tavlore.tether.1";  // 16 bytes, crypto_pwhash_SALTBYTES
static_assert(sizeof(kSalt) - 1 == crypto_pwhash_SALTBYTES);

Key KeyedHash(const Key& psk, const char* label, const Transcript& t)
{
    crypto_generichash_state state;
    crypto_generichash_init(&state, psk.data(), psk.size(), 32);
    const std::string prefix = std::string("tvth1 ") + label;
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size());
    crypto_generichash_update(&state, t.ClientNonce.data(), t.ClientNonce.size());
    crypto_generichash_update(&state, t.ServerNonce.data(), t.ServerNonce.size());
    for (const std::string* id : {&t.ClientId, &t.ServerId}) {
        const unsigned char length = static_cast<unsigned char>(id->size());  // ids are at most 255 bytes
        crypto_generichash_update(&state, &length, 1);
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(id->data()), length);
    }
    Key out{};
    crypto_generichash_final(&state, out.data(), out.size());
    return out;
}

void MakeNonce(std::uint64_t counter, unsigned char* nonce)
{
    std::memset(nonce, 0, crypto_aead_chacha20poly1305_ietf_NPUBBYTES);
    for (int i = 0; i < 8; ++i)
        nonce[4 + i] = static_cast<unsigned char>(counter >> (8 * i));
}

}  // namespace

void EnsureSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw ETetheringException("The cryptography library could not be initialised");
}

Key DerivePairingKey(const std::string& password)
{
    EnsureSodium();
    // Cache by a hash of the password so the slow derivation runs once per
    // process; the password itself is not kept.
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                       nullptr, 0);
    const std::string cacheKey(reinterpret_cast<const char*>(digest), sizeof digest);
    static std::mutex mutex;
    static std::map<std::string, Key> cache;
    std::lock_guard lock(mutex);
    if (auto it = cache.find(cacheKey); it != cache.end())
        return it->second;
    Key key{};
    if (crypto_pwhash(key.data(), key.size(), password.data(), password.size(),
                      reinterpret_cast<const unsigned char*>(kSalt), 2, 8u << 20, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw ETetheringException("Deriving the pairing key failed (out of memory)");
    cache.emplace(cacheKey, key);
    return key;
}

wire::Nonce RandomNonce()
{
    EnsureSodium();
    wire::Nonce nonce;
    randombytes_buf(nonce.data(), nonce.size());
    return nonce;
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
    char text[40];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

wire::Proof ServerProof(const Key& psk, const Transcript& t)
{
    return KeyedHash(psk, "server-proof", t);
}
wire::Proof ClientProof(const Key& psk, const Transcript& t)
{
    return KeyedHash(psk, "client-proof", t);
}

bool ProofsEqual(const wire::Proof& a, const wire::Proof& b)
{
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

SessionKeys DeriveSessionKeys(const Key& psk, const Transcript& t, bool isClient)
{
    const Key c2s = KeyedHash(psk, "client-to-server", t);
    const Key s2c = KeyedHash(psk, "server-to-client", t);
    return isClient ? SessionKeys{c2s, s2c} : SessionKeys{s2c, c2s};
}

std::string SealingKey::Seal(const std::string& plain)
{
    unsigned char nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES];
    MakeNonce(counter_++, nonce);
    std::string out(plain.size() + kTagBytes, '\0');
    unsigned long long length = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(out.data()), &length,
                                              reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                                              nullptr, 0, nullptr, nonce, key_.data());
    out.resize(length);
    return out;
}

std::optional<std::string> SealingKey::Open(const char* data, std::size_t size)
{
    if (size < kTagBytes)
        return std::nullopt;
    unsigned char nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES];
    MakeNonce(counter_, nonce);
    std::string out(size - kTagBytes, '\0');
    unsigned long long length = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()), &length, nullptr,
                                                  reinterpret_cast<const unsigned char*>(data), size, nullptr, 0, nonce,
                                                  key_.data()) != 0)
        return std::nullopt;
    ++counter_;
    out.resize(length);
    return out;
}

}  // namespace tether::crypto
