// The handshake's PAKE against the ristretto255 / SHA-512 test vectors of the
// CFRG CPace draft, and the handshake's two sides against each other.

#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "Cpace.h"
#include "Crypto.h"
#include "TestSystem.h"
#include "tether/TetheringSettings.h"

namespace {

using namespace tether::crypto;
using namespace tether::crypto::cpace;

// Two lowercase digits per byte, high half first: 0xa6 gives "a6". The loop variable is unsigned
// because a negative char, from 0x80 up, would index before the start of the digits.
std::string Hex(std::string_view bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Reads two digits per byte: "7e4b" gives the bytes 0x7e and 0x4b. An odd last digit is ignored,
// and std::stoi throws where a pair does not start with a hex digit.
std::string Unhex(std::string_view hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// The text must decode to no more bytes than an Element holds, as the copy has no limit of its
// own. A shorter one leaves the rest zero.
Element ElementOf(std::string_view hex)
{
    const std::string bytes = Unhex(hex);
    Element e{};
    std::copy(bytes.begin(), bytes.end(), e.begin());
    return e;
}

TEST(Cpace, PrependLenAndLvCatMatchTheDraft)
{
    EXPECT_EQ(Hex(PrependLen("")), "00");
    EXPECT_EQ(Hex(PrependLen("1234")), "0431323334");
    std::string range128;
    for (int i = 0; i < 128; ++i)
        range128.push_back(static_cast<char>(i));
    // The length is written seven bits at a time, lowest first, with the top bit set when more
    // follow: 128 becomes 80 01. The first data bytes, 00 and 01, complete the eight digits.
    EXPECT_EQ(Hex(PrependLen(range128)).substr(0, 8), "80010001");  // two length bytes from 128 on
    // Each part gets its own length, so the empty one still adds a 00 and the split stays
    // unambiguous: 04 31323334, 01 35, 00, 04 36373839.
    EXPECT_EQ(Hex(LvCat({"1234", "5", "", "6789"})), "04313233340135000436373839");
}

TEST(Cpace, Ristretto255Sha512VectorsOfTheDraft)
{
    EnsureSodium();
    const std::string prs = "Password";
    // Split into separate literals on purpose: a hex escape takes in every hex digit that follows,
    // so "\x0bB_responder" in one literal would read the B as part of the number.
    const std::string ci =
        "oc\x0b"
        "B_responder\x0b"
        "A_initiator";
    const std::string sid = Unhex("7e4b4791d6a8ef019b936c79fb7f2c57");

    const std::string generatorString = GeneratorString(prs, ci, sid);
    EXPECT_EQ(generatorString.size(), 172u);
    EXPECT_EQ(Hex(generatorString).substr(0, 56), "11435061636552697374726574746f3235350850617373776f726464");
    Element g{};
    CalculateGenerator(prs, ci, sid, g.data());
    EXPECT_EQ(Hex(View(g)), "a6fc82c3b8968fbb2e06fee81ca858586dea50d248f0c7ca6a18b0902a30b36b");

    // Fixed scalars in place of random ones, so that the shares and the result can be compared
    // with published values.
    const std::string ya = Unhex("da3d23700a9e5699258aef94dc060dfda5ebb61f02a5ea77fad53f4ff0976d08");
    const std::string yb = Unhex("d2316b454718c35362d83d69df6320f38578ed5984651435e2949762d900b80d");
    Element shareA{}, shareB{}, kA{}, kB{};
    ASSERT_TRUE(ScalarMultVfy(reinterpret_cast<const unsigned char*>(ya.data()), g, shareA.data()));
    ASSERT_TRUE(ScalarMultVfy(reinterpret_cast<const unsigned char*>(yb.data()), g, shareB.data()));
    EXPECT_EQ(Hex(View(shareA)), "d40fb265a7abeaee7939d91a585fe59f7053f982c296ec413c624c669308f87a");
    EXPECT_EQ(Hex(View(shareB)), "08bcf6e9777a9c313a3db6daa510f2d398403319c2341bd506a92e672eb7e307");
    // Each side multiplies the other's share by its own scalar. The order of the two
    // multiplications does not matter, so both must reach the same K.
    ASSERT_TRUE(ScalarMultVfy(reinterpret_cast<const unsigned char*>(ya.data()), shareB, kA.data()));
    ASSERT_TRUE(ScalarMultVfy(reinterpret_cast<const unsigned char*>(yb.data()), shareA, kB.data()));
    EXPECT_EQ(Hex(View(kA)), "e22b1ef7788f661478f3cddd4c600774fc0f41e6b711569190ff88fa0e607e09");
    EXPECT_EQ(kA, kB);

    unsigned char isk[kIskBytes];
    IntermediateSessionKey(sid, kA.data(), shareA, "ADa", shareB, "ADb", isk);
    EXPECT_EQ(Hex(std::string_view(reinterpret_cast<const char*>(isk), sizeof isk)),
              "4c5469a16b2364c4b944ebc1a79e51d1674ad47db26e8718154f59faebfaa52d"
              "8346f30aa58377117eb20d527f2cbc5c76381f7fd372e89df8239f87f2e02ed1");
}

TEST(Cpace, InvalidAndNeutralSharesAreRefused)
{
    // The draft's invalid encoding and the identity; scalar from the draft.
    const std::string s = Unhex("7cd0e075fa7955ba52c02759a6c90dbbfc10e6d40aea8d283e407d88cf538a05");
    unsigned char out[kElementBytes];
    // Both inputs have the full length of an element, so they are refused for what they encode and
    // not for their size.
    for (const char* bad : {"2b3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c",
                            "0000000000000000000000000000000000000000000000000000000000000000"})
        EXPECT_FALSE(ScalarMultVfy(reinterpret_cast<const unsigned char*>(s.data()), ElementOf(bad), out)) << bad;
}

TEST(Cpace, BothSidesAgreeOnlyWithTheSameCodeAndTranscript)
{
    const std::string client = "{00000000-0000-0000-0000-00000000000A}";
    const std::string server = "{00000000-0000-0000-0000-00000000000B}";
    struct Run {
        bool proofsMatch;
        bool keysMatch;
    };
    // Runs a whole handshake between a client and a server that may hold different codes. The
    // server is told claimedClient while the client was built with its real identifier, so a
    // different value makes the two transcripts disagree.
    auto run = [&](const std::string& clientCode, const std::string& serverCode, const std::string& claimedClient) {
        Handshake a(MakeSharedSecret(clientCode), true, client);
        Handshake b(MakeSharedSecret(serverCode), false, server);
        const Sid sid = Handshake::RandomSid();
        const Element ya = a.Start(sid);
        const Element yb = b.Start(sid);
        // Finish succeeds in all three runs, with differing codes too: a mismatch first shows when
        // the proofs are checked.
        EXPECT_TRUE(b.Finish(ya, claimedClient));
        EXPECT_TRUE(a.Finish(yb, server));
        const bool proofs = b.CheckPeerProof(a.OwnProof()) && a.CheckPeerProof(b.OwnProof());
        const auto keysA = a.SessionKeys();
        const auto keysB = b.SessionKeys();
        const auto ka = keysA->View();
        const auto kb = keysB->View();
        // The two sides hold the same pair of 32-byte halves in opposite order. The last condition
        // requires the halves to differ, as the swap could not be seen otherwise.
        const bool keys =
            ka.substr(0, 32) == kb.substr(32) && ka.substr(32) == kb.substr(0, 32) && ka.substr(0, 32) != ka.substr(32);
        return Run{proofs, keys};
    };
    const Run same = run("ABCDEFGHJK", "ABCDEFGHJK", client);
    EXPECT_TRUE(same.proofsMatch);
    EXPECT_TRUE(same.keysMatch);
    const Run otherCode = run("ABCDEFGHJK", "ABCDEFGHJM", client);
    EXPECT_FALSE(otherCode.proofsMatch);
    EXPECT_FALSE(otherCode.keysMatch);
    const Run otherIdentifier = run("ABCDEFGHJK", "ABCDEFGHJK", "{00000000-0000-0000-0000-00000000000C}");
    EXPECT_FALSE(otherIdentifier.proofsMatch);
    // A proof is never accepted back by its own side (a reflected proof).
    Handshake a(MakeSharedSecret("ABCDEFGHJK"), true, client);
    Handshake b(MakeSharedSecret("ABCDEFGHJK"), false, server);
    const Sid sid = Handshake::RandomSid();
    const Element ya = a.Start(sid);
    ASSERT_TRUE(a.Finish(b.Start(sid), server));
    ASSERT_TRUE(b.Finish(ya, client));
    // The handshake is complete and valid on both sides, so the refusal is due to the proof being
    // the side's own.
    EXPECT_FALSE(a.CheckPeerProof(a.OwnProof()));
}

// Whether `needle` lies anywhere in this process's main heap (freed chunks
// included).
bool InHeap(const unsigned char* needle, std::size_t size)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // Only the mapping whose line ends in [heap] is searched. The length is tested first
        // because size() - 6 would wrap around on a shorter line.
        if (line.size() < 6 || line.compare(line.size() - 6, 6, "[heap]") != 0)
            continue;
        const auto start = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
        const auto end = std::stoull(line.substr(line.find('-') + 1, line.find(' ')), nullptr, 16);
        const auto* from = reinterpret_cast<const unsigned char*>(start);
        // std::search returns the end of the range when nothing matches, so any other result is a
        // hit.
        if (std::search(from, from + (end - start), needle, needle + size) != from + (end - start))
            return true;
    }
    return false;
}

TEST(Cpace, TheCodeAndKLeaveNoCopiesInFreedMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators keep freed memory their own way";
#endif
    if (tavlore::test::kWindows)
        GTEST_SKIP() << "the main heap is found through /proc/self/maps, which Windows has not";
    // On this (main) thread, so every allocation comes from the main heap.
    // The needles live on the stack: the heap holds no copy of them but
    // what the functions under test left there.
    unsigned char code[tether::kMinPairingCodeLength + 3];
    randombytes_buf(code, sizeof code);
    // Turns each random byte into a capital letter: 200 % 26 is 18, which gives 'S'. Being random,
    // the code can hardly be in the heap by chance.
    for (auto& c : code)
        c = static_cast<unsigned char>('A' + c % 26);
    // One length byte and then the code, the form PrependLen gives a string shorter than 128
    // bytes. A leftover copy of the generator string's input would contain exactly this.
    unsigned char lvCode[sizeof code + 1] = {static_cast<unsigned char>(sizeof code)};
    std::memcpy(lvCode + 1, code, sizeof code);
    const std::string_view prs(reinterpret_cast<const char*>(code), sizeof code);
    const Sid sid = Handshake::RandomSid();
    Element generator{};
    CalculateGenerator(prs, kChannel, View(sid), generator.data());
    EXPECT_FALSE(InHeap(lvCode, sizeof lvCode)) << "the code is left in freed memory";

    unsigned char k[kElementBytes];
    randombytes_buf(k, sizeof k);
    unsigned char isk[kIskBytes];
    // The generator serves as both shares, since the test looks for traces of K and not at the
    // resulting key.
    IntermediateSessionKey(View(sid), k, generator, "ADa", generator, "ADb", isk);
    // Only the second half is searched for: allocators such as glibc's write their own pointers
    // over the first bytes of a freed chunk, so a search for all of K could miss what remains.
    EXPECT_FALSE(InHeap(k + 16, 16)) << "K is left in freed memory";
    sodium_memzero(code, sizeof code);
    sodium_memzero(lvCode, sizeof lvCode);
}

}  // namespace
