/*
 * Builds resource values from a string or from bytes and reads either back as text; a stream, even
 * an empty one, takes precedence over the string.
 */
#include "tether/RemoteResource.h"

namespace tether {

TResourceValue TResourceValue::FromString(std::string text)
{
    TResourceValue value;
    value.DataType = TResourceType::String;
    value.AsString = std::move(text);
    return value;
}

TResourceValue TResourceValue::FromStream(std::vector<std::uint8_t> bytes)
{
    TResourceValue value;
    value.AsStream = std::move(bytes);
    return value;
}

std::string TResourceValue::Text() const
{
    if (AsStream)
        return std::string(AsStream->begin(), AsStream->end());
    return AsString;
}

}  // namespace tether
