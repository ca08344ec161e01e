// Any text splits without a fault, and the items it gives survive a round
// trip through the viewer's writer: written again and read back, they are the
// same items.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ColonListWriter.h"
#include "remote/ColonList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto items = remote::SplitColonList(text).ToStrings();
    if (remote::SplitColonList(viewer::WriteColonList(items)).ToStrings() != items)
        std::abort();
    return 0;
}
