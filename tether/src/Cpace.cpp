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
    const std::size_t used = PrependLen(prs).size() + PrependLen(kDsi).size() + 1;
    const std::string zeros(used < kHashBlockBytes ? kHashBlockBytes - used : 0, '\0');
    return LvCat({kDsi, prs, zeros, ci, sid});
}

Element CalculateGenerator(std::string_view prs, std::string_view ci, std::string_view sid)
{
    EnsureSodium();
    std::string text = GeneratorString(prs, ci, sid);
    unsigned char hash[crypto_hash_sha512_BYTES];
    crypto_hash_sha512(hash, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    sodium_memzero(text.data(), text.size());  // it holds the code
    Element generator{};
    crypto_core_ristretto255_from_hash(generator.data(), hash);
    sodium_memzero(hash, sizeof hash);
    return generator;
}

bool ScalarMultVfy(const unsigned char* scalar, const Element& point, unsigned char* out)
{
    EnsureSodium();
    // Fails on an invalid encoding and on the identity as result.
    return crypto_scalarmult_ristretto255(out, scalar, point.data()) == 0;
}

void IntermediateSessionKey(std::string_view sid, const unsigned char* k, const Element& ya, std::string_view ada,
                            const Element& yb, std::string_view adb, unsigned char* isk)
{
    const std::string_view kView(reinterpret_cast<const char*>(k), kElementBytes);
    std::string prefix = LvCat({kDsiIsk, sid, kView});
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    Update(state, prefix);
    Update(state, LvCat({View(ya), ada}));
    Update(state, LvCat({View(yb), adb}));
    crypto_hash_sha512_final(&state, isk);
    sodium_memzero(prefix.data(), prefix.size());
    sodium_memzero(&state, sizeof state);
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
    sid_ = sid;
    const Element generator = CalculateGenerator(code_->View(), kChannel, View(sid_));
    crypto_core_ristretto255_scalar_random(At(kScalar));
    // The generator is a valid element and the scalar is not zero.
    ScalarMultVfy(At(kScalar), generator, share_.data());
    return share_;
}

bool Handshake::Finish(const Element& peerShare, const std::string& peerId)
{
    if (!ScalarMultVfy(At(kScalar), peerShare, At(kK)))
        return false;
    const Element& ya = isClient_ ? share_ : peerShare;
    const Element& yb = isClient_ ? peerShare : share_;
    const std::string& ida = isClient_ ? localId_ : peerId;
    const std::string& idb = isClient_ ? peerId : localId_;
    IntermediateSessionKey(View(sid_), At(kK), ya, ida, yb, idb, At(kIsk));
    DeriveFromIsk("tvth2 confirm", At(kConfirm));
    return true;
}

void Handshake::DeriveFromIsk(std::string_view prefix, unsigned char* out) const
{
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    Update(state, prefix);
    crypto_hash_sha512_update(&state, At(kIsk), kIskBytes);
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
    const Proof expected = ProofFor(isClient_ ? "server-proof" : "client-proof");
    return sodium_memcmp(proof.data(), expected.data(), proof.size()) == 0;
}

SharedSecret Handshake::SessionKeys() const
{
    auto keys = std::make_shared<Secret>(2 * kKeyBytes);
    const bool c = isClient_;
    DeriveFromIsk(c ? "tvth2 client-to-server" : "tvth2 server-to-client", keys->Data());
    DeriveFromIsk(c ? "tvth2 server-to-client" : "tvth2 client-to-server", keys->Data() + kKeyBytes);
    return keys;
}

}  // namespace tether::crypto::cpace
