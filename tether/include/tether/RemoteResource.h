#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tether {

enum class TResourceType { Integer, Single, Double, Int64, Boolean, String };

enum class TRemoteResourceType { Data, Stream };

// A resource value: a data type with its part, or a stream.
struct TResourceValue {
    TResourceType DataType = TResourceType::String;
    std::string AsString;  // the text part; empty for number and Boolean types
    std::int32_t AsInteger = 0;
    float AsSingle = 0;
    double AsDouble = 0;
    std::int64_t AsInt64 = 0;
    bool AsBoolean = false;
    std::optional<std::vector<std::uint8_t>> AsStream;  // set when the value holds a stream

    static TResourceValue FromString(std::string text);
    static TResourceValue FromStream(std::vector<std::uint8_t> bytes);

    // The text of the value: the stream's whole content decoded as UTF-8 when
    // the value holds a stream, otherwise the text part.
    std::string Text() const;

    bool operator==(const TResourceValue&) const = default;
};

// An item of a remote profile that this side can address (subscribe to).
class TCustomRemoteItem {
public:
    virtual ~TCustomRemoteItem() = default;
    std::string Name;
    std::string Hint;
    TRemoteResourceType ResType = TRemoteResourceType::Data;
};

// The framework's item for one resource of a remote profile. The framework
// owns it and keeps one per (remote profile, resource name): the same object
// is returned by every fetch and raised with every change notice. Its value is
// written on the thread that raises the profile's events (the main thread with
// SynchronizeEvents on).
class TRemoteResource : public TCustomRemoteItem {
public:
    TResourceValue Value;
    std::string ProfileIdentifier;  // the remote profile that publishes it
};

}  // namespace tether
