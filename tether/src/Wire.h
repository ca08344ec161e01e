#pragma once

// The framework's wire format: discovery datagrams, handshake frames and the
// messages carried in sealed session frames, all MessagePack. Every decoder
// takes untrusted bytes and either returns a checked value or reports failure;
// none throws past its own boundary. docs/protocol.md describes the format.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <msgpack.hpp>

#include "tether/RemoteResource.h"

namespace tether::wire {

inline constexpr const char* kMagic = "TVTH";
inline constexpr std::uint32_t kVersion = 3;

inline constexpr std::size_t kMaxDatagram = 512;           // discovery datagram
inline constexpr std::size_t kMaxHandshakeFrame = 512;     // frames before the password is proved
inline constexpr std::size_t kMaxSessionFrame = 4u << 20;  // sealed frame, tag included
inline constexpr std::size_t kMaxText = 256;               // identifiers, texts, names
inline constexpr std::size_t kMaxProfiles = 256;           // profiles in one list
inline constexpr std::size_t kMaxObjects = 4096;           // MessagePack objects in one frame
inline constexpr std::size_t kShareBytes = 32;
inline constexpr std::size_t kSidBytes = 16;
inline constexpr std::size_t kProofBytes = 32;
inline constexpr std::size_t kMaxCredential = 64;  // a credential's name in a Hello

// Manager and profile identifiers have the form
// "{XXXXXXXX-XXXXXXXX-XXXX-XXXX-XXXXXXXXXXXX}" with hexadecimal digits.
bool IsIdentifier(std::string_view text);

struct WireError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- discovery -------------------------------------------------------------

enum class DatagramKind : std::uint32_t { Search = 1, Answer = 2 };

struct SearchDatagram {
    std::uint32_t SearchId = 0;
    std::string ManagerIdentifier;
};

struct AnswerDatagram {
    std::uint32_t SearchId = 0;
    std::string ManagerIdentifier;
    std::string ManagerName;
    std::string ManagerText;
    std::string ManagerAdapters;
    std::int32_t Version = 0;
    std::uint16_t SessionPort = 0;
};

std::string EncodeSearch(const SearchDatagram& search);
std::string EncodeAnswer(const AnswerDatagram& answer);

struct Datagram {
    DatagramKind Kind{};
    SearchDatagram Search;
    AnswerDatagram Answer;
};
std::optional<Datagram> DecodeDatagram(const char* data, std::size_t size);

// ---- handshake ---------------------------------------------------------------

using Share = std::array<std::uint8_t, kShareBytes>;
using Sid = std::array<std::uint8_t, kSidBytes>;
using Proof = std::array<std::uint8_t, kProofBytes>;

enum class HandshakeKind : std::uint32_t {
    Hello = 1,
    Share = 2,
    Proof = 3,
    AuthFailed = 4,
    Refused = 5,
    UnknownCredential = 6,
};

// Why a server takes no proof from a client for now (Refused).
enum class RefusalReason : std::uint32_t {
    WrongCodesFromAddress = 1,  // the client's address used up its failed proofs of the minute
    WrongCodesInAll = 2,        // the server's failed proofs of the minute, from all addresses, are used up
    FirstPairingsClosed = 3,    // the server takes no first pairing now: the client's address never proved the code
};
inline constexpr std::uint32_t kMaxRetryAfterSeconds = 3600;

struct HandshakeFrame {
    HandshakeKind Kind{};
    Sid SessionId{};                      // Hello
    Share ShareValue{};                   // Hello: the client's; Share: the server's
    std::string ManagerIdentifier;        // Hello: the client's; Share: the server's
    std::string Credential;               // Hello: what the client proves; empty: the pairing code
    Proof ProofValue{};                   // Proof
    RefusalReason Reason{};               // Refused
    std::uint32_t RetryAfterSeconds = 0;  // Refused: when proofs are taken again
};

std::string EncodeHello(const Sid& sid, const Share& share, const std::string& managerIdentifier,
                        const std::string& credential = "");
std::string EncodeShare(const Share& share, const std::string& managerIdentifier);
std::string EncodeProof(const Proof& proof);
std::string EncodeAuthFailed();
std::string EncodeUnknownCredential();
std::string EncodeRefused(RefusalReason reason, std::uint32_t retryAfterSeconds);
std::optional<HandshakeFrame> DecodeHandshake(const char* data, std::size_t size);

// ---- session messages ----------------------------------------------------------

enum class MsgType : std::uint32_t {
    Pair = 1,
    UnPair = 2,
    Shutdown = 3,
    Profiles = 4,
    Connect = 5,
    Disconnect = 6,
    Action = 7,
    GetResource = 8,
    Subscribe = 9,
    Notice = 10,
    SendResource = 11,
    Ping = 12,
    Key = 13,
    Reply = 20,
};

enum class Status : std::uint32_t {
    Ok = 0,
    NotConnected = 1,  // the requesting profile holds no connection to the target
    NotFound = 2,      // no such action or resource
    Refused = 3,       // the target profile refuses the request
    Failed = 4,        // the action's handler failed
    NoProfile = 5,     // no such profile, or it is disabled
};

struct ManagerDesc {
    std::string Identifier;
    std::string Name;
    std::string Text;
    std::int32_t Version = 0;
    std::uint16_t SessionPort = 0;
};

struct ProfileDesc {
    std::string Identifier;
    std::string Text;
    std::string Group;
    std::string Type;
    std::int32_t Version = 0;
};

struct ResourceDesc {
    std::string Name;
    TRemoteResourceType ResType = TRemoteResourceType::Data;
    TResourceValue Value;
};

// A message to send: its type and its arguments, already encoded one after
// the other. The request id is added when it is sent.
struct Outgoing {
    MsgType Type{};
    std::uint32_t ArgCount = 0;
    std::string Args;
};

// Builds the arguments of an outgoing message.
class ArgWriter {
public:
    explicit ArgWriter(MsgType type) { out_.Type = type; }
    ArgWriter& Str(std::string_view text);
    ArgWriter& UInt(std::uint64_t value);
    ArgWriter& Manager(const ManagerDesc& manager);
    ArgWriter& ProfileList(const std::vector<ProfileDesc>& profiles);
    ArgWriter& Resource(const ResourceDesc& resource);
    Outgoing Done() { return std::move(out_); }

private:
    Outgoing out_;
};

std::string EncodeMessage(const Outgoing& message, std::uint32_t id);

// A received message. Accessors check each argument's type and bounds and
// throw WireError when it does not fit; a link closes on that error.
class Incoming {
public:
    MsgType Type{};
    std::uint32_t Id = 0;

    std::size_t ArgCount() const { return argc_; }
    std::string Str(std::size_t index, std::size_t maxLength = kMaxText) const;
    std::uint64_t UInt(std::size_t index) const;
    ManagerDesc Manager(std::size_t index) const;
    std::vector<ProfileDesc> ProfileList(std::size_t index) const;
    // Nullopt when the value part cannot be read (the name and kind must be).
    std::optional<ResourceDesc> Resource(std::size_t index) const;
    std::string ResourceName(std::size_t index) const;

    friend std::optional<Incoming> DecodeMessage(const char* data, std::size_t size);

private:
    const msgpack::object& Arg(std::size_t index) const;
    msgpack::object_handle handle_;
    const msgpack::object* args_ = nullptr;
    std::size_t argc_ = 0;
};

std::optional<Incoming> DecodeMessage(const char* data, std::size_t size);

// Reads a value written by ArgWriter::Resource; nullopt when it is not one.
std::optional<ResourceDesc> ReadResource(const msgpack::object& object);

}  // namespace tether::wire
