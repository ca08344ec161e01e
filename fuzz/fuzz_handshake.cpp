// Handshake frames, the only frames read before the pairing code is proved.
#include <cstddef>
#include <cstdint>

#include "Wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)tether::wire::DecodeHandshake(reinterpret_cast<const char*>(data), size);
    return 0;
}
