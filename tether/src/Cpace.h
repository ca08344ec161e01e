#pragma once

// CPace, the balanced PAKE of the CFRG draft, on ristretto255 with SHA-512:
// the building blocks, and the handshake of a session made from them.
//
//   generator g = ristretto255_from_hash(SHA-512(lv_cat(DSI, code, zpad, CI, sid)))
//   share     Y = g^y with a fresh random scalar y
//   K           = peerY^y (an invalid point or the identity aborts)
//   ISK         = SHA-512(lv_cat(DSI "_ISK", sid, K) | lv_cat(Ya, ADa) | lv_cat(Yb, ADb))
//
// with DSI "CPaceRistretto255", CI "tavlore.tether.3", the client's share
// and identifier as Ya, ADa and the server's as Yb, ADb. From the ISK:
//
//   confirm key  = SHA-512("tvth3 confirm" | ISK), first 32 bytes
//   proof(X)     = HMAC-SHA-512-256(confirm key, X)   X = "client-proof" / "server-proof"
//   key(X)       = SHA-512("tvth3 " X | ISK), first 32 bytes   X = "client-to-server" / "server-to-client"
//
// lv_cat prefixes each part with its length in LEB128, so no length is ever
// cut short. Everything derived from the code (the generator above all: it
// alone lets a guess be tested) and K are hashed piece by piece into guarded
// memory, never gathered in ordinary strings.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Secret.h"

namespace tether::crypto::cpace {

inline constexpr std::size_t kElementBytes = 32;
inline constexpr std::size_t kScalarBytes = 32;
inline constexpr std::size_t kIskBytes = 64;
inline constexpr std::size_t kSidBytes = 16;
inline constexpr std::size_t kProofBytes = 32;
inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::string_view kChannel = "tavlore.tether.3";

using Element = std::array<std::uint8_t, kElementBytes>;
using Sid = std::array<std::uint8_t, kSidBytes>;
using Proof = std::array<std::uint8_t, kProofBytes>;

// ---- the draft's functions ----
std::string PrependLen(std::string_view data);
std::string LvCat(std::initializer_list<std::string_view> parts);
// The generator string in ordinary memory: for checking the draft's vectors only.
std::string GeneratorString(std::string_view prs, std::string_view ci, std::string_view sid);
// Writes the 32-byte generator to `out` (guarded memory, by the caller).
void CalculateGenerator(std::string_view prs, std::string_view ci, std::string_view sid, unsigned char* out);
// point^scalar into `out`; false when the point is no valid encoding or the
// result is the identity.
bool ScalarMultVfy(const unsigned char* scalar, const unsigned char* point, unsigned char* out);
inline bool ScalarMultVfy(const unsigned char* scalar, const Element& point, unsigned char* out)
{
    return ScalarMultVfy(scalar, point.data(), out);
}
// Writes the 64-byte ISK.
void IntermediateSessionKey(std::string_view sid, const unsigned char* k, const Element& ya, std::string_view ada,
                            const Element& yb, std::string_view adb, unsigned char* isk);

inline std::string_view View(const auto& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// ---- one side of a session handshake ----
class Handshake {
public:
    Handshake(SharedSecret code, bool isClient, std::string localId);

    static Sid RandomSid();
    // This side's share for the session id.
    Element Start(const Sid& sid);
    // Takes the peer's share and identifier: false when the share is unusable.
    bool Finish(const Element& peerShare, const std::string& peerId);

    Proof OwnProof() const;
    bool CheckPeerProof(const Proof& proof) const;  // constant time
    // The keys of this side's sending direction (bytes 0..31) and receiving
    // direction (bytes 32..63), in one guarded block.
    SharedSecret SessionKeys() const;

private:
    // Offsets in the one guarded block that holds this side's secrets.
    static constexpr std::size_t kScalar = 0;
    static constexpr std::size_t kGenerator = kScalar + kScalarBytes;
    static constexpr std::size_t kK = kGenerator + kElementBytes;
    static constexpr std::size_t kIsk = kK + kElementBytes;
    static constexpr std::size_t kConfirm = kIsk + kIskBytes;
    static constexpr std::size_t kDigest = kConfirm + kKeyBytes;  // scratch for SHA-512
    static constexpr std::size_t kSecretBytes = kDigest + 64;

    unsigned char* At(std::size_t offset) { return secrets_.Data() + offset; }
    const unsigned char* At(std::size_t offset) const { return secrets_.Data() + offset; }
    Proof ProofFor(std::string_view label) const;
    // SHA-512(prefix | ISK), first 32 bytes, into `out`.
    void DeriveFromIsk(std::string_view prefix, unsigned char* out) const;

    SharedSecret code_;
    bool isClient_;
    std::string localId_;
    Sid sid_{};
    Element share_{};
    Secret secrets_{kSecretBytes};
};

}  // namespace tether::crypto::cpace
