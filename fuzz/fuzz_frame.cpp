// Session frames: opening a sealed frame, then decoding the message and
// reading its arguments the way the manager does.
#include <cstddef>
#include <cstdint>

#include "Crypto.h"
#include "Wire.h"

// Feeds the same bytes to two separate paths, opening and decoding, and keeps no result from
// either.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tether::wire;
    const char* bytes = reinterpret_cast<const char*>(data);
    tether::crypto::SealingKey key(tether::crypto::Key{});
    (void)key.Open(bytes, size);

    // Decodes the raw input, not what Open gave, so the decoder also gets bytes that fail to open
    // as a sealed frame.
    auto message = DecodeMessage(bytes, size);
    if (!message)
        return 0;
    // Each accessor is tried on the same argument whatever its type, in a try block of its own, so
    // a WireError from one does not skip the next. Any other exception escapes and ends the run as
    // a crash.
    for (std::size_t i = 0; i < message->ArgCount() && i < 4; ++i) {
        try {
            (void)message->Str(i);
        } catch (const WireError&) {
        }
        try {
            (void)message->UInt(i);
        } catch (const WireError&) {
        }
        try {
            (void)message->Manager(i);
        } catch (const WireError&) {
        }
        try {
            (void)message->ProfileList(i);
        } catch (const WireError&) {
        }
        try {
            (void)message->Resource(i);
        } catch (const WireError&) {
        }
        try {
            (void)message->ResourceName(i);
        } catch (const WireError&) {
        }
    }
    return 0;
}
