// What a remote may prove besides the code: a pairing ticket (one link,
// within its lifetime) and the key a manager gives it; and links on a stream
// the program carries, with every budget counted against the address it gives.

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "RawPeer.h"
#include "TestSystem.h"
#include "TetherFixture.h"

namespace tethertest {
namespace {

namespace fs = std::filesystem;
using tavlore::test::PumpFor;

const std::string kRawProfileId = "{0A0B0C0D-0000-4000-8000-00000000AB02}";

// Runs `talk` (a raw peer's requests) on a thread of its own while this
// main thread keeps the hand-over going: the viewer's manager events, raised
// on the main thread, come before the replies on its delivery thread.
template <typename Talk>
auto WhilePumping(Talk talk)
{
    auto result = std::async(std::launch::async, std::move(talk));
    PumpUntil([&] { return result.wait_for(0s) == std::future_status::ready; }, 15s);
    return result.get();
}

class CredentialsAndStreams : public ViewerFound {
protected:
    void SetUp() override
    {
        ViewerFound::SetUp();
        viewer->manager->OnPairingTicketUsed = [this](TObject*) { ++ticketsUsed; };
    }

    // The first frame the server answers a Hello with, or nullopt when it closes.
    static std::optional<wire::HandshakeKind> AnswerToHello(RawPeer& peer, const std::string& secret,
                                                            const std::string& credential)
    {
        peer.SendFrame(peer.Hello(secret, kRawPeerId, credential));
        auto answer = peer.ReadHandshake();
        return answer ? std::optional(answer->Kind) : std::nullopt;
    }

    // The reply to a Key request: its status, name and secret.
    struct KeyReply {
        wire::Status Status = wire::Status::Failed;
        std::string Name, Secret;
    };
    static std::optional<KeyReply> AskForKey(RawPeer& peer, std::uint32_t id)
    {
        return WhilePumping([&]() -> std::optional<KeyReply> {
            peer.SendSealed(wire::ArgWriter(wire::MsgType::Key).Done(), id);
            auto reply = peer.ReadReply(id);
            if (!reply)
                return std::nullopt;
            KeyReply key;
            key.Status = static_cast<wire::Status>(reply->UInt(0));
            if (key.Status == wire::Status::Ok)
                key.Name = reply->Str(1), key.Secret = reply->Str(2);
            return key;
        });
    }

    // Pairs and connects the raw peer's profile, then runs "NextImage".
    bool RunsAnAction(RawPeer& peer)
    {
        return WhilePumping([&] { return TalkToRunAnAction(peer); });
    }
    bool TalkToRunAnAction(RawPeer& peer)
    {
        peer.SendSealed(wire::ArgWriter(wire::MsgType::Pair)
                            .Manager({kRawPeerId, "raw", "raw", 3, 0})
                            .ProfileList({{kRawProfileId, "raw", "", "Application", 3}})
                            .Done(),
                        100);
        auto paired = peer.ReadReply(100);
        peer.SendSealed(
            wire::ArgWriter(wire::MsgType::Connect).Str(kRawProfileId).Str(viewer->profile->Identifier()).Done(), 101);
        auto connected = peer.ReadReply(101);
        const int before = actionsRun;
        peer.SendSealed(wire::ArgWriter(wire::MsgType::Action)
                            .Str(kRawProfileId)
                            .Str(viewer->profile->Identifier())
                            .Str("NextImage")
                            .Done(),
                        102);
        auto ran = peer.ReadReply(102);
        return paired && connected && ran && ran->UInt(0) == 0 && actionsRun == before + 1;
    }

    std::atomic<int> ticketsUsed{0};
};

TEST_F(CredentialsAndStreams, ATicketProvesOneLinkAndIsSpentByItsFirstHello)
{
    const auto ticket = viewer->manager->NewPairingTicket(60s);
    EXPECT_EQ(ticket.Name.size(), 17u);
    EXPECT_EQ(ticket.Secret.size(), 22u);
    {
        RawPeer peer(viewerPort);
        ASSERT_TRUE(peer.Authenticate(ticket.Secret, kRawPeerId, ticket.Name));
        EXPECT_TRUE(RunsAnAction(peer));
    }
    ASSERT_TRUE(PumpUntil([&] { return ticketsUsed == 1; }));
    RawPeer again(viewerPort);
    EXPECT_EQ(AnswerToHello(again, ticket.Secret, ticket.Name), wire::HandshakeKind::UnknownCredential);
    EXPECT_TRUE(again.ClosedWithin(3s));
}

TEST_F(CredentialsAndStreams, UnknownAndExpiredCredentialsAreToldApartAndCostTheAddressNothing)
{
    const auto expired = viewer->manager->NewPairingTicket(1ms);
    std::this_thread::sleep_for(20ms);
    // More than the address's budget of failed proofs a minute.
    for (const std::string& name : {expired.Name, std::string("tNoSuchTicket0000"), std::string("kNoSuchKey"),
                                    std::string("t"), std::string(64, 'x'), expired.Name}) {
        RawPeer peer(viewerPort);
        EXPECT_EQ(AnswerToHello(peer, expired.Secret, name), wire::HandshakeKind::UnknownCredential) << name;
    }
    EXPECT_EQ(ticketsUsed, 0);
    RawPeer peer(viewerPort);
    EXPECT_TRUE(peer.Authenticate(tavlore::test::kTestPassword));
}

TEST_F(CredentialsAndStreams, AWrongTicketSecretIsAFailedProofAndSpendsTheTicket)
{
    const auto ticket = viewer->manager->NewPairingTicket(60s);
    RawPeer peer(viewerPort);
    EXPECT_FALSE(peer.Authenticate("AAAAAAAAAAAAAAAAAAAAAA", kRawPeerId, ticket.Name));
    ASSERT_TRUE(PumpUntil([&] { return viewer->log.authErrorFromLocal == 1; }));
    RawPeer honest(viewerPort);
    EXPECT_EQ(AnswerToHello(honest, ticket.Secret, ticket.Name), wire::HandshakeKind::UnknownCredential);
}

TEST_F(CredentialsAndStreams, ALinkByTicketOrCodeGetsOneKeyWhichProvesLaterLinks)
{
    viewer->manager->UseKeys("");
    const auto ticket = viewer->manager->NewPairingTicket(60s);
    RawPeer byTicket(viewerPort);
    ASSERT_TRUE(byTicket.Authenticate(ticket.Secret, kRawPeerId, ticket.Name));
    const auto key = AskForKey(byTicket, 1);
    ASSERT_TRUE(key);
    ASSERT_EQ(key->Status, wire::Status::Ok);
    EXPECT_EQ(key->Name.size(), 23u);
    EXPECT_EQ(key->Secret.size(), 43u);
    EXPECT_EQ(AskForKey(byTicket, 2)->Status, wire::Status::Refused) << "one key per link";
    EXPECT_EQ(viewer->manager->KeyCount(), 1u);

    RawPeer byKey(viewerPort);
    ASSERT_TRUE(byKey.Authenticate(key->Secret, kRawPeerId, key->Name));
    EXPECT_EQ(AskForKey(byKey, 1)->Status, wire::Status::Refused) << "a key gets no other";
    EXPECT_TRUE(RunsAnAction(byKey));

    RawPeer byCode(viewerPort);
    ASSERT_TRUE(byCode.Authenticate(tavlore::test::kTestPassword));
    EXPECT_EQ(AskForKey(byCode, 1)->Status, wire::Status::Ok);
    EXPECT_EQ(viewer->manager->KeyCount(), 2u);
}

TEST_F(CredentialsAndStreams, WhileFirstPairingsAreClosedATicketAndAKeyStillLinkButTheCodeIsNotTried)
{
    viewer->manager->UseKeys("");
    viewer->manager->SetTakesFirstPairings(false);
    RawPeer byCode(viewerPort, "127.0.41.1");
    EXPECT_EQ(AnswerToHello(byCode, tavlore::test::kTestPassword, ""), wire::HandshakeKind::Refused);

    viewer->manager->SetTakesFirstPairings(true);  // the band shows the QR code
    const auto ticket = viewer->manager->NewPairingTicket(60s);
    viewer->manager->SetTakesFirstPairings(false);  // and hides it before the phone links
    RawPeer byTicket(viewerPort, "127.0.41.2");
    ASSERT_TRUE(byTicket.Authenticate(ticket.Secret, kRawPeerId, ticket.Name));
    const auto key = AskForKey(byTicket, 1);
    ASSERT_TRUE(key && key->Status == wire::Status::Ok);

    // Later, from an address that never proved anything, the phone's key links.
    RawPeer byKey(viewerPort, "127.0.41.3");
    ASSERT_TRUE(byKey.Authenticate(key->Secret, kRawPeerId, key->Name));
    EXPECT_TRUE(RunsAnAction(byKey));
}

TEST_F(CredentialsAndStreams, KeysAreRefusedWhileTheManagerGivesNone)
{
    RawPeer peer(viewerPort);
    ASSERT_TRUE(peer.Authenticate(tavlore::test::kTestPassword));
    EXPECT_EQ(AskForKey(peer, 1)->Status, wire::Status::Refused);
    EXPECT_EQ(viewer->manager->KeyCount(), 0u);
}

TEST_F(CredentialsAndStreams, KeysLastInTheConfigFileUntilForgottenAndForgettingEndsTheirLinks)
{
    const fs::path folder =
        fs::temp_directory_path() / ("tavlore-keys-test-" + std::to_string(tavlore::test::CurrentProcessId()));
    fs::remove_all(folder);
    const std::string file = (folder / "tether.conf").string();
    viewer->manager->UseKeys(file);
    RawPeer byCode(viewerPort);
    ASSERT_TRUE(byCode.Authenticate(tavlore::test::kTestPassword));
    const auto key = AskForKey(byCode, 1);
    ASSERT_TRUE(key && key->Status == wire::Status::Ok);
    auto fileText = [&] {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    EXPECT_NE(fileText().find("remote-key " + key->Name + " = " + key->Secret), std::string::npos);

    // Another manager (the viewer after a restart) takes the key from the file.
    auto restarted =
        std::make_unique<Side>(tavlore::test::IsolatedSettings(), "viewer-manager", "viewer-profile", false);
    restarted->manager->UseKeys(file);
    EXPECT_EQ(restarted->manager->KeyCount(), 1u);
    restarted.reset();

    RawPeer byKey(viewerPort);
    ASSERT_TRUE(byKey.Authenticate(key->Secret, kRawPeerId, key->Name));
    viewer->manager->ForgetKeys();
    EXPECT_TRUE(byKey.ClosedWithin(3s)) << "a link that proved a key ends with it";
    EXPECT_EQ(fileText().find("remote-key"), std::string::npos);
    EXPECT_EQ(viewer->manager->KeyCount(), 0u);
    RawPeer again(viewerPort);
    EXPECT_EQ(AnswerToHello(again, key->Secret, key->Name), wire::HandshakeKind::UnknownCredential);
    // The code's links stay.
    EXPECT_EQ(AskForKey(byCode, 2)->Status, wire::Status::Refused);
    fs::remove_all(folder);
}

// ---- links on a stream ----------------------------------------------------------------

TEST_F(CredentialsAndStreams, AStreamCarriesAWholeSessionLikeTcp)
{
    auto pipe = std::make_shared<PipeStream>();
    viewer->manager->AcceptStream(pipe, "127.0.0.1");
    RawPeer peer(pipe);
    ASSERT_TRUE(peer.Authenticate(tavlore::test::kTestPassword));
    EXPECT_TRUE(RunsAnAction(peer));
    // A peer that sent its Pair is a paired manager; its stream's end is its end.
    ASSERT_TRUE(PumpUntil([&] { return viewer->manager->PairedManagers().Count() == 1; }));
    pipe->Push(std::nullopt);
    ASSERT_TRUE(PumpUntil([&] { return viewer->manager->PairedManagers().Count() == 0; }));
    EXPECT_TRUE(pipe->Closed());
}

TEST_F(CredentialsAndStreams, AStreamsFailedProofsCountAgainstTheAddressItCameFrom)
{
    // 127.0.0.7 uses up its budget (5 a minute) through streams.
    for (int i = 0; i < 5; ++i) {
        auto pipe = std::make_shared<PipeStream>();
        viewer->manager->AcceptStream(pipe, "127.0.0.7");
        RawPeer peer(pipe);
        EXPECT_FALSE(peer.Authenticate("NotTheCode"));
    }
    ASSERT_TRUE(PumpUntil([&] { return viewer->log.authErrorFromLocal == 5; }));
    auto pipe = std::make_shared<PipeStream>();
    viewer->manager->AcceptStream(pipe, "127.0.0.7");
    RawPeer locked(pipe);
    EXPECT_FALSE(locked.Authenticate(tavlore::test::kTestPassword)) << "no proof is checked from that address";
    EXPECT_TRUE(PumpUntil([&] { return pipe->Closed(); }, 3s)) << "closed right after its Refused";
    // Another stream address and TCP from 127.0.0.1 still pair.
    auto other = std::make_shared<PipeStream>();
    viewer->manager->AcceptStream(other, "127.0.0.8");
    RawPeer fine(other);
    EXPECT_TRUE(fine.Authenticate(tavlore::test::kTestPassword));
    RawPeer overTcp(viewerPort);
    EXPECT_TRUE(overTcp.Authenticate(tavlore::test::kTestPassword));
}

TEST_F(CredentialsAndStreams, StreamsFromElsewhereThanLoopbackAreRefusedWhileLoopbackOnly)
{
    for (const char* address : {"192.168.1.20", "not an address"}) {
        auto pipe = std::make_shared<PipeStream>();
        viewer->manager->AcceptStream(pipe, address);
        EXPECT_TRUE(PumpUntil([&] { return pipe->Closed(); }, 3s)) << address;
    }
}

TEST_F(CredentialsAndStreams, AMalformedFrameOnAStreamClosesItAndNothingElse)
{
    auto pipe = std::make_shared<PipeStream>();
    viewer->manager->AcceptStream(pipe, "127.0.0.1");
    RawPeer peer(pipe);
    peer.SendBytes(std::string("\xff\xff\xff\xff", 4));
    EXPECT_TRUE(peer.ClosedWithin(3s));
    EXPECT_TRUE(pipe->Closed());
    RawPeer overTcp(viewerPort);
    EXPECT_TRUE(overTcp.Authenticate(tavlore::test::kTestPassword));
}

}  // namespace
}  // namespace tethertest
