// The pairing code: reading it the way people type it, showing it, which
// codes are refused, and making a new one.

#include <sodium.h>

#include "Crypto.h"
#include "Wire.h"
#include "tether/TetheringSettings.h"

namespace tether {

namespace {

// SHA-256 of the password that earlier versions shipped in every copy.
constexpr unsigned char kShippedPasswordDigest[crypto_hash_sha256_BYTES] = {
    0x9e, 0x8f, 0x42, 0xda, 0x25, 0xf8, 0xba, 0x7a, 0xbf, 0xaa, 0xc2, 0x65, 0xed, 0x93, 0x35, 0x49,
    0x9d, 0x7d, 0x47, 0x65, 0x5b, 0xea, 0x00, 0x8e, 0x7b, 0x83, 0x09, 0x4a, 0x18, 0x91, 0xed, 0x94};

// Hashes the text exactly as given, so callers must pass it before normalizing: changed case or
// dropped hyphens would give another digest and no match.
bool IsShippedPassword(std::string_view code)
{
    crypto::EnsureSodium();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(code.data()), code.size());
    return sodium_memcmp(digest, kShippedPasswordDigest, sizeof digest) == 0;
}

// Only these three separators are dropped. Anything else, a line break for instance, stays in the
// code and is then reported by FirstStranger.
bool Ignored(char c)
{
    return c == ' ' || c == '\t' || c == '-';
}

// The first character of `code` outside the alphabet, quoted for a message.
std::string FirstStranger(std::string_view code)
{
    for (const char c : code)
        if (kPairingCodeAlphabet.find(c) == std::string_view::npos) {
            // Plain char may be signed, so the byte is made unsigned before the range test. Only
            // visible ASCII is quoted; a control character or one byte of a UTF-8 sequence would
            // garble the message.
            const auto byte = static_cast<unsigned char>(c);
            if (byte > 0x20 && byte < 0x7f)
                return std::string("'") + c + "'";
            return "a character that is not a letter or digit";
        }
    // Empty means no stranger was found, which is also the answer for an empty code.
    return "";
}

constexpr const char* kAlphabetInWords = "the digits 2 to 9 and the letters A to Z without I, L and O";

}  // namespace

// Drops separators and raises ASCII letters without consulting the locale: "ab-c 2" becomes
// "ABC2". It refuses nothing, and normalizing twice gives the same text, so callers may pass
// either form.
std::string NormalizePairingCode(std::string_view typed)
{
    std::string code;
    code.reserve(typed.size());
    for (const char c : typed)
        if (!Ignored(c))
            code.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    return code;
}

// Puts a hyphen before every fifth character except the first: "abcdefgh" becomes "ABCDE-FGH", and
// ten characters get one hyphen, with none at the end. NormalizePairingCode undoes the grouping.
std::string FormatPairingCode(std::string_view code)
{
    const std::string normalized = NormalizePairingCode(code);
    std::string shown;
    for (std::size_t i = 0; i < normalized.size(); ++i) {
        if (i > 0 && i % 5 == 0)
            shown.push_back('-');
        shown.push_back(normalized[i]);
    }
    return shown;
}

// Returns the message to show, or an empty string when the code is acceptable. The shipped
// password is looked for in the raw text, before the alphabet and length checks work on the
// normalized form.
std::string PairingCodeProblem(std::string_view code)
{
    if (IsShippedPassword(code))
        return "The pairing code is the password that earlier versions shipped to everyone; use the viewer's own code";
    const std::string normalized = NormalizePairingCode(code);
    if (const std::string stranger = FirstStranger(normalized); !stranger.empty())
        return "The pairing code may hold only " + std::string(kAlphabetInWords) + ", not " + stranger;
    if (normalized.size() < kMinPairingCodeLength)
        return "The pairing code must have at least " + std::to_string(kMinPairingCodeLength) + " characters";
    return "";
}

// Stricter than PairingCodeProblem: for codes a person chose, it also refuses easily guessed
// patterns. The basic check has to come first, since its minimum length keeps an empty code from
// reaching normalized[0] below.
std::string ConfiguredPairingCodeProblem(std::string_view code)
{
    if (std::string problem = PairingCodeProblem(code); !problem.empty())
        return problem;
    const std::string normalized = NormalizePairingCode(code);
    if (normalized.find_first_not_of(normalized[0]) == std::string::npos)
        return "The pairing code is one character repeated, which anyone would guess first; use a random code "
               "(a viewer makes one when none is set)";
    // A run: each character next to the one before, in the alphabet or in
    // plain digits and letters, all the way up or all the way down.
    for (const std::string_view order :
         {kPairingCodeAlphabet, std::string_view("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")})
        for (const int step : {1, -1}) {
            // In the plain order "89ABC" has positions 8 to 12, each difference 1, so it is an
            // upward run; "CBA98" is caught with step -1. One pair that breaks the step ends the
            // loop. Nothing wraps round: "Z" to "0" is a difference of -35.
            bool run = true;
            for (std::size_t i = 1; i < normalized.size() && run; ++i) {
                const auto before = order.find(normalized[i - 1]), at = order.find(normalized[i]);
                run = before != std::string_view::npos && at != std::string_view::npos &&
                      static_cast<long>(at) - static_cast<long>(before) == step;
            }
            if (run)
                return "The pairing code is a run of the alphabet, which anyone would guess first; use a random "
                       "code (a viewer makes one when none is set)";
        }
    return "";
}

// For a code copied from a viewer's screen, so the length must match exactly instead of reaching a
// minimum. Emptiness is tested first to give a prompt rather than a complaint about length.
std::string EnteredPairingCodeProblem(std::string_view typed)
{
    const std::string normalized = NormalizePairingCode(typed);
    if (normalized.empty())
        return "Enter the code shown on the viewer's screen";
    if (const std::string stranger = FirstStranger(normalized); !stranger.empty())
        return "A viewer's code holds only " + std::string(kAlphabetInWords) + ", not " + stranger;
    if (normalized.size() != kPairingCodeLength)
        return "A viewer's code has " + std::to_string(kPairingCodeLength) + " characters, not " +
               std::to_string(normalized.size());
    return "";
}

// randombytes_uniform gives each alphabet character the same chance, which a plain remainder would
// not. The length is the one EnteredPairingCodeProblem demands.
std::string GeneratePairingCode()
{
    crypto::EnsureSodium();
    std::string code;
    for (std::size_t i = 0; i < kPairingCodeLength; ++i)
        code.push_back(
            kPairingCodeAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kPairingCodeAlphabet.size()))]);
    return code;
}

bool IsManagerIdentifier(std::string_view text)
{
    return wire::IsIdentifier(text);
}

}  // namespace tether
