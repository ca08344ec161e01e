/*
 * Turns discovery, handshake and session data into MessagePack arrays and reads such arrays back
 * with checks. Datagrams and handshake frames start with magic, version and kind, written by
 * PackHeader and tested by ReadHeader; session messages start with a type and a request id
 * instead. Decoding runs in stages: the byte count is tested, UnpackWhole builds one object tree
 * under limits set for that format, then the Read helpers test type and range and give nullopt on
 * a misfit. ArgWriter collects packed arguments in an Outgoing, EncodeMessage puts the array
 * header, type and id before them, and DecodeMessage yields an Incoming that checks an argument
 * when it is asked for. Writers and readers agree by element order and count alone, so both sides
 * must change together.
 */
#include "Wire.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace tether::wire {

namespace {

using Packer = msgpack::packer<msgpack::sbuffer>;

// The length is passed along because packed data can hold zero bytes; a string built from the
// pointer alone would end at the first one.
std::string ToString(const msgpack::sbuffer& buffer)
{
    return std::string(buffer.data(), buffer.size());
}

// The element count covers the whole array, these three header elements included, and must equal
// what the caller goes on to pack. A Search passes 5: the header, its id and its identifier. With
// a wrong count the array would end early or run past the data.
void PackHeader(Packer& packer, std::uint32_t elements, std::uint32_t kind)
{
    packer.pack_array(elements);
    packer.pack(std::string_view(kMagic));
    packer.pack(kVersion);
    packer.pack(kind);
}

// pack_bin writes just the type and length prefix, so the body has to follow at once with the same
// size. The length field has 32 bits, which a caller's size must fit.
void PackBin(Packer& packer, const std::uint8_t* data, std::size_t size)
{
    packer.pack_bin(static_cast<std::uint32_t>(size));
    packer.pack_bin_body(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size));
}

// Unpacks exactly one object filling the whole buffer, within the limits.
std::optional<msgpack::object_handle> UnpackWhole(const char* data, std::size_t size,
                                                  const msgpack::unpack_limit& limit)
{
    // Malformed input and exceeded limits both surface as exceptions from the library and become
    // nullopt here. The zone formula gives a 100-byte message 656 bytes; with the 8 KiB default
    // the cap takes over from 1984 bytes on.
    try {
        // A zone sized to the message: the library's default first chunk
        // (8 KiB) would make every decode one large allocation.
        auto zone = std::make_unique<msgpack::zone>(std::min<std::size_t>(MSGPACK_ZONE_CHUNK_SIZE, 256 + 4 * size));
        std::size_t offset = 0;
        // With no reference function given, the library copies texts and binaries into the zone,
        // so the result does not depend on the caller's buffer afterwards.
        const msgpack::object root = msgpack::unpack(*zone, data, size, offset, nullptr, nullptr, limit);
        // The library accepts bytes after the first object and merely reports where it stopped, so
        // leftovers have to be refused here.
        if (offset != size)
            return std::nullopt;
        // The handle takes the zone along with the root, because the root's pointers lead into
        // zone memory and are valid just as long as the zone lives.
        return msgpack::object_handle(root, std::move(zone));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Counts objects without building them; stops past the cap.
struct ObjectCounter : msgpack::null_visitor {
    // Containers count as one object plus their contents: a message array with type, id and one
    // text makes 4.
    std::size_t count = 0;
    // Returning false makes the parser stop. Object 4096 still passes and object 4097 ends the
    // parse.
    bool Count() { return ++count <= kMaxObjects; }
    bool visit_nil() { return Count(); }
    bool visit_boolean(bool) { return Count(); }
    bool visit_positive_integer(std::uint64_t) { return Count(); }
    bool visit_negative_integer(std::int64_t) { return Count(); }
    bool visit_float32(float) { return Count(); }
    bool visit_float64(double) { return Count(); }
    bool visit_str(const char*, std::uint32_t) { return Count(); }
    bool visit_bin(const char*, std::uint32_t) { return Count(); }
    bool visit_ext(const char*, std::uint32_t) { return Count(); }
    bool start_array(std::uint32_t) { return Count(); }
    bool start_map(std::uint32_t) { return Count(); }
    void parse_error(std::size_t, std::size_t) {}
    void insufficient_bytes(std::size_t, std::size_t) {}
};

// A one-byte nil grows into a full msgpack::object when unpacked, so a frame of permitted byte
// size could still demand many times its size in memory. Counting first avoids that cost. Bytes
// after the first object are not judged here; UnpackWhole does that.
bool WithinObjectCap(const char* data, std::size_t size)
{
    ObjectCounter counter;
    std::size_t offset = 0;
    try {
        // The count is tested again so that the result does not hinge on how the parser reports a
        // visitor that stopped it.
        return msgpack::parse(data, size, offset, counter) && counter.count <= kMaxObjects;
    } catch (const std::exception&) {
        return false;
    }
}

bool IsUInt(const msgpack::object& o)
{
    return o.type == msgpack::type::POSITIVE_INTEGER;
}

// The limit is in bytes and is tested before anything is copied. An empty text passes; callers
// that need content must check for it, as ReadIdentifier does through the fixed length.
std::optional<std::string> ReadStr(const msgpack::object& o, std::size_t maxLength)
{
    if (o.type != msgpack::type::STR || o.via.str.size > maxLength)
        return std::nullopt;
    return std::string(o.via.str.ptr, o.via.str.size);
}

std::optional<std::string> ReadIdentifier(const msgpack::object& o)
{
    auto text = ReadStr(o, kMaxText);
    if (!text || !IsIdentifier(*text))
        return std::nullopt;
    return text;
}

// The bound is inclusive. Callers pass the largest value of the type they cast to afterwards,
// which keeps the narrowing cast from losing bits.
std::optional<std::uint64_t> ReadUInt(const msgpack::object& o, std::uint64_t max)
{
    if (!IsUInt(o) || o.via.u64 > max)
        return std::nullopt;
    return o.via.u64;
}

// The library sorts integers by sign, not by the sender's type: 5 arrives as POSITIVE_INTEGER in
// u64 and -5 as NEGATIVE_INTEGER in i64. Both forms have to be accepted to read one signed field.
std::optional<std::int64_t> ReadInt(const msgpack::object& o, std::int64_t min, std::int64_t max)
{
    std::int64_t value;
    if (o.type == msgpack::type::POSITIVE_INTEGER) {
        // Values from 2^63 up have no int64 counterpart; without this test the cast would turn
        // them negative and they could slip into the range check below.
        if (o.via.u64 > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        value = static_cast<std::int64_t>(o.via.u64);
    } else if (o.type == msgpack::type::NEGATIVE_INTEGER) {
        value = o.via.i64;
    } else {
        return std::nullopt;
    }
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

// The size must match N exactly, neither shorter nor longer, so the copy fills the array
// completely and stays within the received bytes.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> ReadFixedBin(const msgpack::object& o)
{
    if (o.type != msgpack::type::BIN || o.via.bin.size != N)
        return std::nullopt;
    std::array<std::uint8_t, N> bytes{};
    std::memcpy(bytes.data(), o.via.bin.ptr, N);
    return bytes;
}

// Checks magic and version of a discovery or handshake array and returns its kind.
std::optional<std::uint32_t> ReadHeader(const msgpack::object& root, std::uint32_t minElements)
{
    // minElements must be at least 3, since the elements 0 to 2 are read without a further check.
    // Callers pass the size of their smallest message: 5 for datagrams, 3 for handshake frames.
    if (root.type != msgpack::type::ARRAY || root.via.array.size < minElements)
        return std::nullopt;
    const msgpack::object* e = root.via.array.ptr;
    auto magic = ReadStr(e[0], 8);
    auto version = ReadUInt(e[1], UINT32_MAX);
    auto kind = ReadUInt(e[2], UINT32_MAX);
    // Each optional is tested before it is dereferenced, so the order inside this condition
    // matters. The kind is returned unjudged; the decoders refuse numbers they do not know.
    if (!magic || *magic != kMagic || !version || *version != kVersion || !kind)
        return std::nullopt;
    return static_cast<std::uint32_t>(*kind);
}

}  // namespace

// Accepts 38 characters: braces around hexadecimal groups of 8, 4, 4, 4 and 12 digits. Both letter
// cases pass and nothing is normalised, so identifiers differing in case remain different strings.
bool IsIdentifier(std::string_view text)
{
    static constexpr std::string_view kForm = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    if (text.size() != kForm.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        // An X in the pattern stands for any hexadecimal digit; other positions must match
        // literally. Index 9, for example, must be a hyphen, and index 37 the closing brace.
        if (kForm[i] == 'X' ? !hex : c != kForm[i])
            return false;
    }
    return true;
}

// ---- discovery -------------------------------------------------------------

std::string EncodeSearch(const SearchDatagram& search)
{
    msgpack::sbuffer buffer;
    Packer packer(buffer);
    PackHeader(packer, 5, static_cast<std::uint32_t>(DatagramKind::Search));
    packer.pack(search.SearchId);
    packer.pack(search.ManagerIdentifier);
    return ToString(buffer);
}

// Ten elements: the three of the header and the seven below, in the order in which DecodeDatagram
// reads elements 3 to 9.
std::string EncodeAnswer(const AnswerDatagram& answer)
{
    msgpack::sbuffer buffer;
    Packer packer(buffer);
    PackHeader(packer, 10, static_cast<std::uint32_t>(DatagramKind::Answer));
    packer.pack(answer.SearchId);
    packer.pack(answer.ManagerIdentifier);
    packer.pack(answer.ManagerName);
    packer.pack(answer.ManagerText);
    packer.pack(answer.ManagerAdapters);
    packer.pack(answer.Version);
    packer.pack(answer.SessionPort);
    return ToString(buffer);
}

// Returns a datagram in which just the member named by Kind is filled; the other one keeps its
// defaults. An unknown kind, or a known kind with the wrong element count, reaches the final
// nullopt.
std::optional<Datagram> DecodeDatagram(const char* data, std::size_t size)
{
    if (size == 0 || size > kMaxDatagram)
        return std::nullopt;
    // The limits are for array, map, text, binary, extension and depth, in that order. Zero
    // refuses any map or binary with content, as datagrams use neither; an empty one gets through
    // but then fails the type check of its field.
    auto handle = UnpackWhole(data, size, msgpack::unpack_limit(16, 0, kMaxText, 0, 0, 2));
    if (!handle)
        return std::nullopt;
    const msgpack::object& root = handle->get();
    auto kind = ReadHeader(root, 5);
    if (!kind)
        return std::nullopt;
    const msgpack::object* e = root.via.array.ptr;
    const std::uint32_t n = root.via.array.size;
    Datagram datagram;
    // The exact count is checked before elements are read. ReadHeader vouched for 5 elements,
    // which would not cover an Answer's e[9].
    if (*kind == static_cast<std::uint32_t>(DatagramKind::Search) && n == 5) {
        auto id = ReadUInt(e[3], UINT32_MAX);
        auto manager = ReadIdentifier(e[4]);
        if (!id || !manager)
            return std::nullopt;
        datagram.Kind = DatagramKind::Search;
        datagram.Search = {static_cast<std::uint32_t>(*id), *manager};
        return datagram;
    }
    if (*kind == static_cast<std::uint32_t>(DatagramKind::Answer) && n == 10) {
        auto id = ReadUInt(e[3], UINT32_MAX);
        auto manager = ReadIdentifier(e[4]);
        auto name = ReadStr(e[5], kMaxText);
        auto text = ReadStr(e[6], kMaxText);
        auto adapters = ReadStr(e[7], kMaxText);
        auto version = ReadInt(e[8], INT32_MIN, INT32_MAX);
        auto port = ReadUInt(e[9], 65535);
        // Port 0 is refused here because an answer has to name a port to connect to. The version
        // may be negative, as it is a signed field.
        if (!id || !manager || !name || !text || !adapters || !version || !port || *port == 0)
            return std::nullopt;
        datagram.Kind = DatagramKind::Answer;
        datagram.Answer = {
            static_cast<std::uint32_t>(*id),  *manager, *name, *text, *adapters, static_cast<std::int32_t>(*version),
            static_cast<std::uint16_t>(*port)};
        return datagram;
    }
    return std::nullopt;
}

// ---- handshake ---------------------------------------------------------------

std::string EncodeHello(const Sid& sid, const Share& share, const std::string& managerIdentifier,
                        const std::string& credential)
{
    msgpack::sbuffer buffer;
    Packer packer(buffer);
    PackHeader(packer, 7, static_cast<std::uint32_t>(HandshakeKind::Hello));
    PackBin(packer, sid.data(), sid.size());
    PackBin(packer, share.data(), share.size());
    packer.pack(managerIdentifier);
    packer.pack(credential);
    return ToString(buffer);
}

std::string EncodeShare(const Share& share, const std::string& managerIdentifier)
{
    msgpack::sbuffer buffer;
    Packer packer(buffer);
    PackHeader(packer, 5, static_cast<std::uint32_t>(HandshakeKind::Share));
    PackBin(packer, share.data(), share.size());
    packer.pack(managerIdentifier);
    return ToString(buffer);
}

std::string EncodeProof(const Proof& proof)
{
    msgpack::sbuffer buffer;
    Packer packer(buffer);
    PackHeader(packer, 4, static_cast<std::uint32_t>(HandshakeKind::Proof));
    PackBin(packer, proof.data(), proof.size());
    return ToString(buffer);
}

std::string EncodeAuthFailed()
{
    msgpack::sbuffer buffer;
    Packer packer(buffer);
    PackHeader(packer, 3, static_cast<std::uint32_t>(HandshakeKind::AuthFailed));
    return ToString(buffer);
}

std::string EncodeUnknownCredential()
{
    msgpack::sbuffer buffer;
    Packer packer(buffer);
    PackHeader(packer, 3, static_cast<std::uint32_t>(HandshakeKind::UnknownCredential));
    return ToString(buffer);
}

// Packs the reason as its number, which has to lie in the range DecodeHandshake accepts, 1 to 3.
std::string EncodeRefused(RefusalReason reason, std::uint32_t retryAfterSeconds)
{
    msgpack::sbuffer buffer;
    Packer packer(buffer);
    PackHeader(packer, 5, static_cast<std::uint32_t>(HandshakeKind::Refused));
    packer.pack(static_cast<std::uint32_t>(reason));
    // DecodeHandshake refuses a frame with a longer wait, so the value is capped before sending:
    // 7200 seconds go out as 3600.
    packer.pack(std::min(retryAfterSeconds, kMaxRetryAfterSeconds));
    return ToString(buffer);
}

// Fields that do not belong to the received kind keep their defaults, so Kind must be looked at
// before the others. Each case checks its exact element count before touching anything beyond the
// header.
std::optional<HandshakeFrame> DecodeHandshake(const char* data, std::size_t size)
{
    if (size == 0 || size > kMaxHandshakeFrame)
        return std::nullopt;
    // The text limit here is the coarse one for all kinds; a Hello's credential is held to the
    // tighter kMaxCredential below. The largest binary a frame carries is 32 bytes.
    auto handle = UnpackWhole(data, size, msgpack::unpack_limit(8, 0, kMaxText, kShareBytes, 0, 2));
    if (!handle)
        return std::nullopt;
    const msgpack::object& root = handle->get();
    auto kind = ReadHeader(root, 3);
    if (!kind)
        return std::nullopt;
    const msgpack::object* e = root.via.array.ptr;
    const std::uint32_t n = root.via.array.size;
    HandshakeFrame frame;
    switch (*kind) {
        case static_cast<std::uint32_t>(HandshakeKind::Hello): {
            if (n != 7)
                return std::nullopt;
            auto sid = ReadFixedBin<kSidBytes>(e[3]);
            auto share = ReadFixedBin<kShareBytes>(e[4]);
            auto manager = ReadIdentifier(e[5]);
            auto credential = ReadStr(e[6], kMaxCredential);
            if (!sid || !share || !manager || !credential)
                return std::nullopt;
            frame.Kind = HandshakeKind::Hello;
            frame.SessionId = *sid;
            frame.ShareValue = *share;
            frame.ManagerIdentifier = *manager;
            frame.Credential = *credential;
            return frame;
        }
        case static_cast<std::uint32_t>(HandshakeKind::Share): {
            if (n != 5)
                return std::nullopt;
            auto share = ReadFixedBin<kShareBytes>(e[3]);
            auto manager = ReadIdentifier(e[4]);
            if (!share || !manager)
                return std::nullopt;
            frame.Kind = HandshakeKind::Share;
            frame.ShareValue = *share;
            frame.ManagerIdentifier = *manager;
            return frame;
        }
        case static_cast<std::uint32_t>(HandshakeKind::Proof): {
            if (n != 4)
                return std::nullopt;
            auto proof = ReadFixedBin<kProofBytes>(e[3]);
            if (!proof)
                return std::nullopt;
            frame.Kind = HandshakeKind::Proof;
            frame.ProofValue = *proof;
            return frame;
        }
        case static_cast<std::uint32_t>(HandshakeKind::AuthFailed):
        case static_cast<std::uint32_t>(HandshakeKind::UnknownCredential):
            if (n != 3)
                return std::nullopt;
            // Both kinds consist of the header alone and share this branch, so the kind is taken
            // from the received number.
            frame.Kind = static_cast<HandshakeKind>(*kind);
            return frame;
        case static_cast<std::uint32_t>(HandshakeKind::Refused): {
            if (n != 5)
                return std::nullopt;
            // The last enumerator serves as upper bound and 0 is refused below, leaving 1 to 3. A
            // reason added after FirstPairingsClosed is rejected until this bound is moved.
            auto reason = ReadUInt(e[3], static_cast<std::uint64_t>(RefusalReason::FirstPairingsClosed));
            auto seconds = ReadUInt(e[4], kMaxRetryAfterSeconds);
            if (!reason || *reason == 0 || !seconds)
                return std::nullopt;
            frame.Kind = HandshakeKind::Refused;
            frame.Reason = static_cast<RefusalReason>(*reason);
            frame.RetryAfterSeconds = static_cast<std::uint32_t>(*seconds);
            return frame;
        }
        default:
            return std::nullopt;
    }
}

// ---- session messages ----------------------------------------------------------

namespace {

// The callback must pack exactly one object, because ArgCount grows by one per call and
// EncodeMessage derives the array size from it. A description packed as an array of five is still
// one argument.
void AppendPacked(Outgoing& out, const std::function<void(Packer&)>& write)
{
    msgpack::sbuffer buffer;
    Packer packer(buffer);
    write(packer);
    out.Args.append(buffer.data(), buffer.size());
    ++out.ArgCount;
}

// Incoming::ProfileList reads these five elements by position, so their order is part of the
// format.
void PackProfile(Packer& packer, const ProfileDesc& profile)
{
    packer.pack_array(5);
    packer.pack(profile.Identifier);
    packer.pack(profile.Text);
    packer.pack(profile.Group);
    packer.pack(profile.Type);
    packer.pack(profile.Version);
}

}  // namespace

// Each writer appends one argument and returns the object for chaining; the order of calls fixes
// the index by which the receiver asks for an argument.
ArgWriter& ArgWriter::Str(std::string_view text)
{
    AppendPacked(out_, [&](Packer& p) { p.pack(text); });
    return *this;
}

ArgWriter& ArgWriter::UInt(std::uint64_t value)
{
    AppendPacked(out_, [&](Packer& p) { p.pack(value); });
    return *this;
}

ArgWriter& ArgWriter::Manager(const ManagerDesc& m)
{
    AppendPacked(out_, [&](Packer& p) {
        p.pack_array(5);
        p.pack(m.Identifier);
        p.pack(m.Name);
        p.pack(m.Text);
        p.pack(m.Version);
        p.pack(m.SessionPort);
    });
    return *this;
}

// The whole list forms a single argument, an array of arrays. The receiver refuses lists of more
// than kMaxProfiles entries.
ArgWriter& ArgWriter::ProfileList(const std::vector<ProfileDesc>& profiles)
{
    AppendPacked(out_, [&](Packer& p) {
        p.pack_array(static_cast<std::uint32_t>(profiles.size()));
        for (const auto& profile : profiles)
            PackProfile(p, profile);
    });
    return *this;
}

// Packs name, resource type, data type and value as four elements, the layout ReadResource
// expects.
ArgWriter& ArgWriter::Resource(const ResourceDesc& r)
{
    AppendPacked(out_, [&](Packer& p) {
        p.pack_array(4);
        p.pack(r.Name);
        p.pack(static_cast<std::uint32_t>(r.ResType));
        const TResourceValue& v = r.Value;
        // A stream takes precedence over DataType. It is labelled String, but its value goes out
        // as a binary, and that binary type is how ReadResource tells it from a text.
        if (v.AsStream) {
            p.pack(static_cast<std::uint32_t>(TResourceType::String));
            PackBin(p, v.AsStream->data(), v.AsStream->size());
            return;
        }
        p.pack(static_cast<std::uint32_t>(v.DataType));
        switch (v.DataType) {
            case TResourceType::Integer:
                p.pack(v.AsInteger);
                break;
            case TResourceType::Single:
                p.pack(v.AsSingle);
                break;
            case TResourceType::Double:
                p.pack(v.AsDouble);
                break;
            case TResourceType::Int64:
                p.pack(v.AsInt64);
                break;
            case TResourceType::Boolean:
                p.pack(v.AsBoolean);
                break;
            case TResourceType::String:
                p.pack(v.AsString);
                break;
        }
    });
    return *this;
}

// The message is left unchanged, so one Outgoing can be encoded several times with different ids.
// A Reply (20) with id 7 and two arguments starts with an array of 4, followed by 20 and 7.
std::string EncodeMessage(const Outgoing& message, std::uint32_t id)
{
    msgpack::sbuffer buffer;
    Packer packer(buffer);
    packer.pack_array(2 + message.ArgCount);
    packer.pack(static_cast<std::uint32_t>(message.Type));
    packer.pack(id);
    // The arguments are packed already and go in as raw bytes; packing them again would wrap them
    // into one text element.
    buffer.write(message.Args.data(), message.Args.size());
    return ToString(buffer);
}

// The cheap tests come first: byte size, then object count, and just then is the tree built.
// Arguments are not examined here beyond the limits.
std::optional<Incoming> DecodeMessage(const char* data, std::size_t size)
{
    if (size == 0 || size > kMaxSessionFrame || !WithinObjectCap(data, size))
        return std::nullopt;
    auto handle =
        UnpackWhole(data, size, msgpack::unpack_limit(kMaxProfiles + 8, 0, kMaxSessionFrame, kMaxSessionFrame, 0, 4));
    if (!handle)
        return std::nullopt;
    const msgpack::object& root = handle->get();
    if (root.type != msgpack::type::ARRAY || root.via.array.size < 2)
        return std::nullopt;
    auto type = ReadUInt(root.via.array.ptr[0], UINT32_MAX);
    auto id = ReadUInt(root.via.array.ptr[1], UINT32_MAX);
    if (!type || !id)
        return std::nullopt;
    Incoming message;
    // The number is not compared with the known types, so whoever handles the message must expect
    // values outside MsgType.
    message.Type = static_cast<MsgType>(*type);
    message.Id = static_cast<std::uint32_t>(*id);
    message.argc_ = root.via.array.size - 2;
    // args_ points into the zone owned by the handle, not into the handle itself, so it stays
    // valid when the handle, and later the whole Incoming, is moved.
    message.args_ = root.via.array.ptr + 2;
    message.handle_ = std::move(*handle);
    return message;
}

// Index 0 is the first argument after type and id. The reference lives as long as this Incoming
// keeps its handle. Every accessor goes through here, so a missing argument throws in all of them.
const msgpack::object& Incoming::Arg(std::size_t index) const
{
    if (index >= argc_)
        throw WireError("message has too few arguments");
    return args_[index];
}

std::string Incoming::Str(std::size_t index, std::size_t maxLength) const
{
    auto value = ReadStr(Arg(index), maxLength);
    if (!value)
        throw WireError("argument is not a text of the allowed length");
    return *value;
}

std::uint64_t Incoming::UInt(std::size_t index) const
{
    auto value = ReadUInt(Arg(index), UINT64_MAX);
    if (!value)
        throw WireError("argument is not an unsigned integer");
    return *value;
}

// Any misfit in the five elements throws the same error, and no partly filled description is
// returned.
ManagerDesc Incoming::Manager(std::size_t index) const
{
    const msgpack::object& o = Arg(index);
    if (o.type != msgpack::type::ARRAY || o.via.array.size != 5)
        throw WireError("manager description malformed");
    const msgpack::object* e = o.via.array.ptr;
    auto id = ReadIdentifier(e[0]);
    auto name = ReadStr(e[1], kMaxText);
    auto text = ReadStr(e[2], kMaxText);
    auto version = ReadInt(e[3], INT32_MIN, INT32_MAX);
    // Unlike in a discovery answer, port 0 is accepted here.
    auto port = ReadUInt(e[4], 65535);
    if (!id || !name || !text || !version || !port)
        throw WireError("manager description malformed");
    return {*id, *name, *text, static_cast<std::int32_t>(*version), static_cast<std::uint16_t>(*port)};
}

// An empty list gives an empty vector, and repeated identifiers are kept as they come. One
// malformed profile discards the whole list by throwing.
std::vector<ProfileDesc> Incoming::ProfileList(std::size_t index) const
{
    const msgpack::object& o = Arg(index);
    if (o.type != msgpack::type::ARRAY || o.via.array.size > kMaxProfiles)
        throw WireError("profile list malformed");
    std::vector<ProfileDesc> profiles;
    for (std::uint32_t i = 0; i < o.via.array.size; ++i) {
        const msgpack::object& p = o.via.array.ptr[i];
        if (p.type != msgpack::type::ARRAY || p.via.array.size != 5)
            throw WireError("profile description malformed");
        const msgpack::object* e = p.via.array.ptr;
        auto id = ReadIdentifier(e[0]);
        auto text = ReadStr(e[1], kMaxText);
        auto group = ReadStr(e[2], kMaxText);
        auto type = ReadStr(e[3], kMaxText);
        auto version = ReadInt(e[4], INT32_MIN, INT32_MAX);
        if (!id || !text || !group || !type || !version)
            throw WireError("profile description malformed");
        profiles.push_back({*id, *text, *group, *type, static_cast<std::int32_t>(*version)});
    }
    return profiles;
}

// Reports every misfit as nullopt rather than throwing, which lets a caller go on with the message
// when one value is unreadable.
std::optional<ResourceDesc> ReadResource(const msgpack::object& o)
{
    if (o.type != msgpack::type::ARRAY || o.via.array.size != 4)
        return std::nullopt;
    const msgpack::object* e = o.via.array.ptr;
    auto name = ReadStr(e[0], kMaxText);
    auto kind = ReadUInt(e[1], 1);
    // Type numbers above String's are refused before the cast, so a type with a higher number
    // needs this bound raised.
    auto dataType = ReadUInt(e[2], static_cast<std::uint64_t>(TResourceType::String));
    if (!name || !kind || !dataType)
        return std::nullopt;
    ResourceDesc r;
    r.Name = *name;
    r.ResType = static_cast<TRemoteResourceType>(*kind);
    const msgpack::object& v = e[3];
    // Tested before the data type is used, since a stream arrives labelled as String and would
    // otherwise fail as a text.
    if (v.type == msgpack::type::BIN) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(v.via.bin.ptr);
        r.Value = TResourceValue::FromStream(std::vector<std::uint8_t>(bytes, bytes + v.via.bin.size));
        return r;
    }
    TResourceValue& value = r.Value;
    value.DataType = static_cast<TResourceType>(*dataType);
    switch (value.DataType) {
        case TResourceType::Integer: {
            // The declared type sets the range: 3000000000 is refused as Integer but accepted as
            // Int64.
            auto i = ReadInt(v, INT32_MIN, INT32_MAX);
            if (!i)
                return std::nullopt;
            value.AsInteger = static_cast<std::int32_t>(*i);
            break;
        }
        case TResourceType::Int64: {
            auto i = ReadInt(v, INT64_MIN, INT64_MAX);
            if (!i)
                return std::nullopt;
            value.AsInt64 = *i;
            break;
        }
        case TResourceType::Single:
        case TResourceType::Double: {
            if (v.type != msgpack::type::FLOAT32 && v.type != msgpack::type::FLOAT64)
                return std::nullopt;
            // The library widens a received float32 to double, so via.f64 is the member to read
            // for both wire types. A double sent as Single loses precision in the cast.
            if (value.DataType == TResourceType::Single)
                value.AsSingle = static_cast<float>(v.via.f64);
            else
                value.AsDouble = v.via.f64;
            break;
        }
        case TResourceType::Boolean:
            if (v.type != msgpack::type::BOOLEAN)
                return std::nullopt;
            value.AsBoolean = v.via.boolean;
            break;
        case TResourceType::String: {
            // A text value may be far longer than a name; in practice the frame size bounds it.
            auto text = ReadStr(v, kMaxSessionFrame);
            if (!text)
                return std::nullopt;
            value.AsString = *text;
            break;
        }
    }
    return r;
}

// A missing argument throws through Arg, while an argument that is no readable resource gives
// nullopt.
std::optional<ResourceDesc> Incoming::Resource(std::size_t index) const
{
    return ReadResource(Arg(index));
}

// Reads the name without looking at the other three elements, so it still works when Resource
// gives nullopt because of the value.
std::string Incoming::ResourceName(std::size_t index) const
{
    const msgpack::object& o = Arg(index);
    if (o.type != msgpack::type::ARRAY || o.via.array.size != 4)
        throw WireError("resource malformed");
    auto name = ReadStr(o.via.array.ptr[0], kMaxText);
    if (!name)
        throw WireError("resource name malformed");
    return *name;
}

}  // namespace tether::wire
