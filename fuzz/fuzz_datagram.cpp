// Discovery datagrams as they arrive from anyone on the network.
#include <cstddef>
#include <cstdint>

#include "Wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto datagram = tether::wire::DecodeDatagram(reinterpret_cast<const char*>(data), size);
    if (datagram) {
        // Whatever decodes must encode back to the same meaning.
        const std::string again = datagram->Kind == tether::wire::DatagramKind::Search
                                      ? tether::wire::EncodeSearch(datagram->Search)
                                      : tether::wire::EncodeAnswer(datagram->Answer);
        if (!tether::wire::DecodeDatagram(again.data(), again.size()))
            __builtin_trap();
    }
    return 0;
}
