/*
 * Lets two sides that hold the same code agree on the same keys and prove it to each other. Start
 * turns the code and session id into a generator and returns this side's share. Finish combines
 * the peer's share with the kept scalar, hashes the exchange into the ISK and derives the confirm
 * key. The proofs and SessionKeys read those results, so they have meaning only after Finish
 * returned true. The steps pass secrets on through fixed offsets in one block, while the free
 * functions feed length-prefixed parts into SHA-512.
 */
#include "Cpace.h"

#include <sodium.h>

#include "Crypto.h"

namespace tether::crypto::cpace {

namespace {

constexpr std::string_view kDsi = "CPaceRistretto255";
constexpr std::string_view kDsiIsk = "CPaceRistretto255_ISK";
constexpr std::size_t kHashBlockBytes = 128;  // SHA-512's input block

void Update(crypto_hash_sha512_state& state, std::string_view bytes)
{
    crypto_hash_sha512_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Bytes of the LEB128 form of `length`.
std::size_t LengthBytes(std::size_t length)
{
    std::size_t bytes = 1;
    // Seven bits go into each byte: 127 takes one byte, 128 takes two, and 0 still takes one.
    while (length >>= 7)
        ++bytes;
    return bytes;
}

// Hashes lv(part): its length, then the part itself, with no copy of it.
void UpdateLv(crypto_hash_sha512_state& state, std::string_view part)
{
    // Ten bytes carry 70 bits, enough for a 64-bit length.
    unsigned char prefix[10];
    std::size_t used = 0;
    std::size_t length = part.size();
    do {
        const auto low = static_cast<unsigned char>(length & 0x7f);
        length >>= 7;
        // The high bit says that more bytes follow, low bits first: a length of 300 becomes 0xAC
        // 0x02. PrependLen must encode the same way, or GeneratorString no longer describes what
        // CalculateGenerator hashes.
        prefix[used++] = length ? low | 0x80 : low;
    } while (length);
    crypto_hash_sha512_update(&state, prefix, used);
    Update(state, part);
}

// The hash state and digest of a derivation that involves the code or K,
// wiped when it goes (a guarded block would cost system calls per handshake).
class HashScratch {
public:
    HashScratch() = default;
    HashScratch(const HashScratch&) = delete;
    HashScratch& operator=(const HashScratch&) = delete;
    ~HashScratch()
    {
        sodium_memzero(&state_, sizeof state_);
        sodium_memzero(digest_, sizeof digest_);
    }
    crypto_hash_sha512_state& State() { return state_; }
    unsigned char* Digest() { return digest_; }

private:
    crypto_hash_sha512_state state_{};
    unsigned char digest_[crypto_hash_sha512_BYTES]{};
};

}  // namespace

std::string PrependLen(std::string_view data)
{
    std::string out;
    std::size_t length = data.size();
    do {
        const auto low = static_cast<unsigned char>(length & 0x7f);
        length >>= 7;
        out.push_back(static_cast<char>(length ? low | 0x80 : low));
    } while (length);
    out.append(data);
    return out;
}

std::string LvCat(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (std::string_view part : parts)
        out += PrependLen(part);
    return out;
}

std::string GeneratorString(std::string_view prs, std::string_view ci, std::string_view sid)
{
    // The 1 is the length byte of the zeros themselves. With a 22-character code: 23 + 18 + 1 = 42
    // bytes used, so 86 zeros follow and the first block ends exactly at byte 128.
    const std::size_t used = PrependLen(prs).size() + PrependLen(kDsi).size() + 1;
    const std::string zeros(used < kHashBlockBytes ? kHashBlockBytes - used : 0, '\0');
    return LvCat({kDsi, prs, zeros, ci, sid});
}

void CalculateGenerator(std::string_view prs, std::string_view ci, std::string_view sid, unsigned char* out)
{
    EnsureSodium();
    HashScratch scratch;
    crypto_hash_sha512_init(&scratch.State());
    UpdateLv(scratch.State(), kDsi);
    UpdateLv(scratch.State(), prs);
    // Zeros up to the end of the first block, as GeneratorString has them.
    const std::size_t used = LengthBytes(prs.size()) + prs.size() + LengthBytes(kDsi.size()) + kDsi.size() + 1;
    static constexpr char kZeros[kHashBlockBytes] = {};
    // A long code that fills the block by itself leaves this part empty, but its length byte 0 is
    // still hashed.
    UpdateLv(scratch.State(), std::string_view(kZeros, used < kHashBlockBytes ? kHashBlockBytes - used : 0));
    UpdateLv(scratch.State(), ci);
    UpdateLv(scratch.State(), sid);
    crypto_hash_sha512_final(&scratch.State(), scratch.Digest());
    // Maps all 64 bytes of the digest to a group element, written to `out` in its 32-byte
    // encoding.
    crypto_core_ristretto255_from_hash(out, scratch.Digest());
}

bool ScalarMultVfy(const unsigned char* scalar, const unsigned char* point, unsigned char* out)
{
    EnsureSodium();
    // Fails on an invalid encoding and on the identity as result.
    return crypto_scalarmult_ristretto255(out, scalar, point) == 0;
}

void IntermediateSessionKey(std::string_view sid, const unsigned char* k, const Element& ya, std::string_view ada,
                            const Element& yb, std::string_view adb, unsigned char* isk)
{
    HashScratch scratch;
    crypto_hash_sha512_state& state = scratch.State();
    crypto_hash_sha512_init(&state);
    UpdateLv(state, kDsiIsk);
    UpdateLv(state, sid);
    UpdateLv(state, std::string_view(reinterpret_cast<const char*>(k), kElementBytes));
    UpdateLv(state, View(ya));
    UpdateLv(state, ada);
    UpdateLv(state, View(yb));
    UpdateLv(state, adb);
    // The ISK goes straight to the caller's buffer; of the scratch only the state is used here,
    // and its destructor wipes it.
    crypto_hash_sha512_final(&state, isk);
}

// ---- the session handshake -------------------------------------------------------

Handshake::Handshake(SharedSecret code, bool isClient, std::string localId)
    : code_(std::move(code)), isClient_(isClient), localId_(std::move(localId))
{
}

Sid Handshake::RandomSid()
{
    EnsureSodium();
    Sid sid;
    randombytes_buf(sid.data(), sid.size());
    return sid;
}

Element Handshake::Start(const Sid& sid)
{
    // Kept because Finish hashes the same id into the ISK. Both sides need the same id here, or
    // their generators differ and no proof will match.
    sid_ = sid;
    CalculateGenerator(code_->View(), kChannel, View(sid_), At(kGenerator));
    crypto_core_ristretto255_scalar_random(At(kScalar));
    // The generator is a valid element and the scalar is not zero.
    ScalarMultVfy(At(kScalar), At(kGenerator), share_.data());
    return share_;
}

bool Handshake::Finish(const Element& peerShare, const std::string& peerId)
{
    // On false nothing after K has been written: there is no ISK or confirm key from this
    // exchange, so the caller must not go on to proofs or keys.
    if (!ScalarMultVfy(At(kScalar), peerShare, At(kK)))
        return false;
    // Both sides must hash the same bytes, so the client's share and identifier come first
    // whichever side this is.
    const Element& ya = isClient_ ? share_ : peerShare;
    const Element& yb = isClient_ ? peerShare : share_;
    const std::string& ida = isClient_ ? localId_ : peerId;
    const std::string& idb = isClient_ ? peerId : localId_;
    IntermediateSessionKey(View(sid_), At(kK), ya, ida, yb, idb, At(kIsk));
    // Derived once here, since both OwnProof and CheckPeerProof key their HMAC with it.
    DeriveFromIsk("tvth3 confirm", At(kConfirm));
    return true;
}

void Handshake::DeriveFromIsk(std::string_view prefix, unsigned char* out) const
{
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    Update(state, prefix);
    crypto_hash_sha512_update(&state, At(kIsk), kIskBytes);
    // The full digest is secret too, so it lands in the scratch area of the secret block. This
    // writes to the object from const methods, so calls on one Handshake must not overlap.
    auto* digest = const_cast<unsigned char*>(At(kDigest));
    crypto_hash_sha512_final(&state, digest);
    std::copy(digest, digest + kKeyBytes, out);
    sodium_memzero(digest, 64);
    sodium_memzero(&state, sizeof state);
}

Proof Handshake::ProofFor(std::string_view label) const
{
    Proof proof{};
    crypto_auth_hmacsha512256(proof.data(), reinterpret_cast<const unsigned char*>(label.data()), label.size(),
                              At(kConfirm));
    return proof;
}

Proof Handshake::OwnProof() const
{
    return ProofFor(isClient_ ? "client-proof" : "server-proof");
}

bool Handshake::CheckPeerProof(const Proof& proof) const
{
    // The expected label is the other role's, so our own proof sent back to us does not match.
    Proof expected = ProofFor(isClient_ ? "server-proof" : "client-proof");
    const bool same = sodium_memcmp(proof.data(), expected.data(), proof.size()) == 0;
    sodium_memzero(expected.data(), expected.size());
    return same;
}

SharedSecret Handshake::SessionKeys() const
{
    auto keys = std::make_shared<Secret>(2 * kKeyBytes);
    const bool c = isClient_;
    // The labels name a direction, not a role: the client's bytes 0..31 equal the server's bytes
    // 32..63, so what one side seals the other can open.
    DeriveFromIsk(c ? "tvth3 client-to-server" : "tvth3 server-to-client", keys->Data());
    DeriveFromIsk(c ? "tvth3 server-to-client" : "tvth3 client-to-server", keys->Data() + kKeyBytes);
    return keys;
}

}  // namespace tether::crypto::cpace
