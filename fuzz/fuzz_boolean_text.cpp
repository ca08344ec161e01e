// Any text gives true, false or the conversion error, nothing else; the
// same text reads the same under a separator it does not contain.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "Exceptions.h"
#include "remote/BooleanText.h"

namespace {

std::optional<bool> Read(std::string_view text, std::string_view separator)
{
    try {
        return remote::StrToBool(text, separator);
    } catch (const EConvertError&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto withPoint = Read(text, ".");
    if (text.find(',') == std::string_view::npos && text.find('.') == std::string_view::npos &&
        Read(text, ",") != withPoint)
        std::abort();
    return 0;
}
