// The wire codecs and the sealing of frames, on their own.

#include <gtest/gtest.h>

#include "Crypto.h"
#include "Wire.h"

namespace {

using namespace tether;
using namespace tether::wire;

// Both ids have 38 characters: two braces, 32 hexadecimal digits and four hyphens. One is in upper
// case and the other in lower, so letter case is covered too. Several rejected texts below are cut
// from them and rely on that length.
const std::string kIdA = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
const std::string kIdB = "{fedcba98-7654-3210-fedc-ba9876543210}";

TEST(Wire, DatagramsRoundTrip)
{
    const std::string search = EncodeSearch({42, kIdA});
    auto decoded = DecodeDatagram(search.data(), search.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->Kind, DatagramKind::Search);
    EXPECT_EQ(decoded->Search.SearchId, 42u);
    EXPECT_EQ(decoded->Search.ManagerIdentifier, kIdA);

    const std::string answer = EncodeAnswer({7, kIdB, "host", "text", "Network", 1, 47140});
    // The same variable is assigned again, so Kind has to change from Search to Answer with the
    // new bytes.
    decoded = DecodeDatagram(answer.data(), answer.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->Kind, DatagramKind::Answer);
    EXPECT_EQ(decoded->Answer.ManagerText, "text");
    // 47140 lies above 32767, so a port held in a signed 16-bit number would come back as -18396
    // and fail here.
    EXPECT_EQ(decoded->Answer.SessionPort, 47140);
}

TEST(Wire, BadDatagramsAreRejected)
{
    const std::string valid = EncodeSearch({1, kIdA});
    std::string otherVersion = valid;
    // Only one byte changes and the length stays, so nothing but the version can be the reason for
    // a refusal. The case holds as long as EncodeSearch itself writes something other than 0x01
    // there.
    otherVersion[6] = 0x01;  // the version follows the magic
    // Several cases use the encoders to build bad input, so these must go on writing an empty id
    // or port 0 without throwing. The two huge headers are five bytes that claim 4,294,967,295
    // entries with none following. The last case keeps the length of 38 and swaps the closing
    // brace for a line break, so a check of length alone would let it through.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"junk", "hello world"},
        {"truncated", valid.substr(0, valid.size() - 1)},
        {"trailing bytes", valid + "x"},
        {"other version", otherVersion},
        {"oversized", std::string(kMaxDatagram + 1, '\x90')},
        {"huge map header", std::string("\xdf\xff\xff\xff\xff", 5)},
        {"huge array header", std::string("\xdd\xff\xff\xff\xff", 5)},
        {"empty manager id", EncodeSearch({1, ""})},
        {"port zero", EncodeAnswer({1, kIdB, "", "", "", 1, 0})},
        {"over-long text", EncodeSearch({1, std::string(kMaxText + 1, 'a')})},
        {"256-byte id", EncodeSearch({1, std::string(256, 'a')})},
        {"id with a line break", EncodeAnswer({1, kIdB.substr(0, 37) + "\n", "", "", "", 1, 1})},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE(DecodeDatagram(bytes.data(), bytes.size())) << name;
}

TEST(Wire, IdentifiersHaveTheBracedHexadecimalForm)
{
    EXPECT_TRUE(IsIdentifier(kIdA));
    EXPECT_TRUE(IsIdentifier(kIdB));
    // Ties the generator to the check: an id made here has to pass the same test as one that
    // arrives in a frame.
    EXPECT_TRUE(IsIdentifier(crypto::RandomIdentifier()));
    // The cut id has 37 characters and the one with a blank 39. The last three keep the right 38
    // and fail on a single point: a G among the digits, a line break in place of the fourth
    // hyphen, and round brackets for the braces.
    for (const std::string& bad :
         {std::string(), std::string("raw-peer"), kIdA.substr(1), kIdA + " ", std::string(256, 'A'),
          std::string("{01234567-89AB-CDEF-0123-456789ABCDEG}"), std::string("{01234567-89AB-CDEF-0123\n456789ABCDEF}"),
          std::string("(01234567-89AB-CDEF-0123-456789ABCDEF)")})
        EXPECT_FALSE(IsIdentifier(bad)) << bad;
}

TEST(Wire, HandshakeFramesRoundTripAndRejectJunk)
{
    const Sid sid{9, 8, 7};
    const Share share{1, 2, 3};
    const Proof proof{4, 5, 6};
    const std::string hello = EncodeHello(sid, share, kIdA);
    auto frame = DecodeHandshake(hello.data(), hello.size());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->Kind, HandshakeKind::Hello);
    EXPECT_EQ(frame->SessionId, sid);
    EXPECT_EQ(frame->ShareValue, share);
    EXPECT_EQ(frame->ManagerIdentifier, kIdA);
    EXPECT_EQ(frame->Credential, "");  // the pairing code
    const std::string helloWithTicket = EncodeHello(sid, share, kIdA, "tTicketName00000");
    frame = DecodeHandshake(helloWithTicket.data(), helloWithTicket.size());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->Credential, "tTicketName00000");
    const std::string unknown = EncodeUnknownCredential();
    frame = DecodeHandshake(unknown.data(), unknown.size());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->Kind, HandshakeKind::UnknownCredential);
    const std::string reply = EncodeShare(share, kIdB);
    frame = DecodeHandshake(reply.data(), reply.size());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->Kind, HandshakeKind::Share);
    EXPECT_EQ(frame->ManagerIdentifier, kIdB);
    const std::string proofFrame = EncodeProof(proof);
    frame = DecodeHandshake(proofFrame.data(), proofFrame.size());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->ProofValue, proof);
    // A refusal says why and for how long, an hour at most.
    for (const auto reason :
         {RefusalReason::WrongCodesFromAddress, RefusalReason::WrongCodesInAll, RefusalReason::FirstPairingsClosed}) {
        const std::string refused = EncodeRefused(reason, 42);
        frame = DecodeHandshake(refused.data(), refused.size());
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->Kind, HandshakeKind::Refused);
        EXPECT_EQ(frame->Reason, reason);
        EXPECT_EQ(frame->RetryAfterSeconds, 42u);
    }
    // A wait that is too long is cut down, not refused: 99999 seconds go in and the decoded frame
    // holds kMaxRetryAfterSeconds.
    const std::string long_ = EncodeRefused(RefusalReason::WrongCodesInAll, 99999);
    EXPECT_EQ(DecodeHandshake(long_.data(), long_.size())->RetryAfterSeconds, kMaxRetryAfterSeconds);
    // Covers frames that are cut short, frames of the datagram codec, and well-formed frames with
    // one bad field. The reasons 0 and 4 are values that none of the three reasons above has. The
    // 65-character credential is refused, where the 16-character one above was accepted.
    for (const std::string& junk :
         {std::string("x"), hello.substr(0, 20), EncodeSearch({1, kIdA}), std::string(),
          EncodeHello(sid, share, std::string(256, 'a')), EncodeHello(sid, share, "line\nbreak"),
          EncodeShare(share, "not-an-identifier"), EncodeRefused(static_cast<RefusalReason>(0), 1),
          EncodeRefused(static_cast<RefusalReason>(4), 1), EncodeHello(sid, share, kIdA, std::string(65, 'k'))})
        EXPECT_FALSE(DecodeHandshake(junk.data(), junk.size()));
}

TEST(Wire, FramesWithTooManyObjectsAreRefusedBeforeTheyAreBuilt)
{
    // A ping whose arguments are arrays of 250 nils: 3 + 251 objects per array.
    auto frameOf = [](std::uint32_t arrays) {
        msgpack::sbuffer buffer;
        msgpack::packer<msgpack::sbuffer> packer(buffer);
        // MessagePack writes the element count ahead of the elements, so it must be exact: type
        // and id make 2, and what follows them are the arguments.
        packer.pack_array(2 + arrays);
        packer.pack(12u);
        packer.pack(0u);
        for (std::uint32_t a = 0; a < arrays; ++a) {
            packer.pack_array(250);
            for (int i = 0; i < 250; ++i)
                packer.pack_nil();
        }
        return std::string(buffer.data(), buffer.size());
    };
    // The 3 are the outer array and its two numbers; an argument array counts 251, itself and its
    // 250 nils. So 16 arrays make 4019 objects and 17 make 4270. If kMaxObjects moves out of that
    // range the build stops here, and the two array counts must be chosen anew.
    static_assert(3 + 16 * 251 <= kMaxObjects && 3 + 17 * 251 > kMaxObjects);
    const std::string within = frameOf(16);
    const std::string over = frameOf(17);
    EXPECT_TRUE(DecodeMessage(within.data(), within.size()));
    EXPECT_FALSE(DecodeMessage(over.data(), over.size()));
}

TEST(Wire, MessagesCarryEveryValueType)
{
    std::vector<TResourceValue> values;
    values.push_back(TResourceValue::FromString("text"));
    values.push_back(TResourceValue::FromStream({0, 1, 2}));
    TResourceValue number;
    number.DataType = TResourceType::Int64;
    // The number does not fit in 32 bits: cut down to them it would come back as -705032704.
    number.AsInt64 = -5'000'000'000;
    values.push_back(number);
    TResourceValue flag;
    flag.DataType = TResourceType::Boolean;
    flag.AsBoolean = true;
    values.push_back(flag);
    for (const auto& value : values) {
        const std::string bytes = EncodeMessage(
            ArgWriter(MsgType::Notice).Str("a").Str("b").Resource({"Name", TRemoteResourceType::Data, value}).Done(),
            9);
        auto message = DecodeMessage(bytes.data(), bytes.size());
        ASSERT_TRUE(message);
        EXPECT_EQ(message->Type, MsgType::Notice);
        EXPECT_EQ(message->Id, 9u);
        // Arguments count from 0 in the order they were written, so the resource after the two
        // texts is number 2.
        auto resource = message->Resource(2);
        ASSERT_TRUE(resource);
        // The fields are compared for every value, whatever its type, so a field that the type
        // does not use must come back unchanged as well.
        EXPECT_EQ(resource->Value.Text(), value.Text());
        EXPECT_EQ(resource->Value.AsInt64, value.AsInt64);
        EXPECT_EQ(resource->Value.AsBoolean, value.AsBoolean);
        EXPECT_EQ(resource->Value.AsStream.has_value(), value.AsStream.has_value());
    }
}

TEST(Wire, MalformedArgumentsRaiseWireError)
{
    // The frame itself is well formed and decodes; the faults show up only when an argument is
    // asked for as a type it does not have.
    const std::string bytes = EncodeMessage(ArgWriter(MsgType::Action).UInt(5).Done(), 1);
    auto message = DecodeMessage(bytes.data(), bytes.size());
    ASSERT_TRUE(message);
    EXPECT_THROW(message->Str(0), WireError);  // a number where a text belongs
    EXPECT_THROW(message->Str(1), WireError);  // missing
    EXPECT_THROW(message->ProfileList(0), WireError);
    // A resource value of the wrong type cannot be read, but its name can.
    msgpack::sbuffer buffer;
    // Packed by hand to get a value that contradicts its declared type. The argument is an array
    // of four: name, kind of resource, data type and value.
    msgpack::packer<msgpack::sbuffer> packer(buffer);
    packer.pack_array(3);
    packer.pack(10u);
    packer.pack(0u);
    packer.pack_array(4);
    packer.pack("Name");
    packer.pack(0u);
    packer.pack(static_cast<unsigned>(TResourceType::Integer));
    packer.pack("not a number");
    auto notice = DecodeMessage(buffer.data(), buffer.size());
    ASSERT_TRUE(notice);
    // Unlike Str, which throws, Resource returns nothing for a value it cannot read. The name
    // stays readable, so a caller can still tell which resource was meant.
    EXPECT_FALSE(notice->Resource(0));
    EXPECT_EQ(notice->ResourceName(0), "Name");
}

TEST(Crypto, SealedFramesOpenOnlyOnceAndInOrder)
{
    crypto::Key key{};
    key[0] = 7;
    // Sender and receiver share the key but keep their own place in the sequence: after two Seal
    // calls the sender is two frames on while the receiver still waits for the first.
    crypto::SealingKey sender(key);
    crypto::SealingKey receiver(key);
    const std::string first = sender.Seal("one");
    const std::string second = sender.Seal("two");
    std::string flipped = first;
    flipped[0] = static_cast<char>(flipped[0] ^ 1);
    // A single changed bit is enough for a refusal. The refusal must not move the receiver on
    // either, or the genuine first frame could not be opened two steps later.
    EXPECT_FALSE(receiver.Open(flipped.data(), flipped.size()));
    EXPECT_FALSE(receiver.Open(second.data(), second.size()));  // out of order
    EXPECT_EQ(receiver.Open(first.data(), first.size()), "one");
    EXPECT_FALSE(receiver.Open(first.data(), first.size()));  // replay
    // Still opens after the early attempt and the replay, so neither of those failures used up the
    // second frame's place.
    EXPECT_EQ(receiver.Open(second.data(), second.size()), "two");
}

}  // namespace
