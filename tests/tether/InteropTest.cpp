// A peer written from docs/protocol.md alone, on a raw socket, pairs with a
// manager of ours, answers its profile discovery, accepts its profile's
// connection and subscription and publishes changes.

#include <thread>

#include "RawPeer.h"
#include "TetherFixture.h"

namespace tethertest {
namespace {

TEST(Interop, HandWrittenPeerPairsIsConnectedAndPublishesChanges)
{
    const TetheringSettings settings = tavlore::test::IsolatedSettings();
    Side remote(settings, "remote-manager", "remote-profile", true);
    remote.Enable();
    const std::uint16_t sessionPort = static_cast<std::uint16_t>(settings.PortBase + 20);  // the block's only manager

    RawPeer peer(sessionPort);
    // The same identifier goes into the authentication and the Pair message, and the discovered
    // profile must carry it as its ManagerIdentifier further down.
    const std::string managerId = "{0A0B0C0D-0000-4000-8000-00000000CC01}";
    ASSERT_TRUE(peer.Authenticate(tavlore::test::kTestPassword, managerId));
    const wire::ProfileDesc published{"{0A0B0C0D-0000-4000-8000-00000000CC02}", "viewer-profile", "BasicActions",
                                      "Application", 2};
    // The trailing 1 is the message id. Pair expects an answer, which the serving loop picks up as
    // a Reply; the notices below go out with id 0 and no answer is awaited.
    peer.SendSealed(wire::ArgWriter(wire::MsgType::Pair)
                        .Manager({managerId, "host", "viewer-manager", 2, 1})
                        .ProfileList({published})
                        .Done(),
                    1);

    // The peer's side runs on its own thread: it answers what the manager asks.
    std::atomic<bool> subscribed{false};
    // Written by the serving thread and read by the test thread, hence atomic.
    std::atomic<bool> failed{false};
    // The loop ends when no message arrives within five seconds, or right after the subscription
    // has been served.
    std::thread serve([&] {
        while (auto message = peer.ReadMessage(5s)) {
            switch (message->Type) {
                case wire::MsgType::Reply:
                    // Argument 0 of a Reply is its status, where nonzero means refusal. Or-ing
                    // with the old value keeps an earlier failure from being overwritten by a
                    // later success.
                    failed = failed || message->UInt(0) != 0;  // the reply to our Pair
                    break;
                case wire::MsgType::Profiles:
                    // Each answer repeats the id of the request it belongs to.
                    peer.SendReply(message->Id, wire::Status::Ok,
                                   std::move(wire::ArgWriter(wire::MsgType::Reply).UInt(1).ProfileList({published})));
                    break;
                case wire::MsgType::Connect:
                    peer.SendReply(message->Id, wire::Status::Ok);
                    break;
                case wire::MsgType::Subscribe: {
                    // The acceptance goes out before any notice, so the manager sees the
                    // subscription confirmed first.
                    peer.SendReply(message->Id, wire::Status::Ok);
                    // The subscriber named in the request is repeated in every notice, after the
                    // publishing profile's identifier.
                    const std::string subscriber = message->Str(0);
                    auto notice = [&](wire::ResourceDesc resource) {
                        peer.SendSealed(wire::ArgWriter(wire::MsgType::Notice)
                                            .Str(published.Identifier)
                                            .Str(subscriber)
                                            .Resource(resource)
                                            .Done(),
                                        0);
                    };
                    // A String value that holds a number: it cannot be read.
                    wire::Outgoing bad =
                        wire::ArgWriter(wire::MsgType::Notice).Str(published.Identifier).Str(subscriber).Done();
                    msgpack::sbuffer buffer;
                    msgpack::packer<msgpack::sbuffer> packer(buffer);
                    // The resource is packed by hand as name, kind, value type and value, so that
                    // the declared type String can contradict the integer 42.
                    packer.pack_array(4);
                    packer.pack("Status");
                    packer.pack(0u);
                    packer.pack(static_cast<unsigned>(TResourceType::String));
                    packer.pack(42);
                    bad.Args.append(buffer.data(), buffer.size());
                    // Appending raw bytes bypasses ArgWriter, so the count must be raised by hand
                    // to cover the added argument.
                    ++bad.ArgCount;
                    // Sent ahead of the valid notices, so their arrival also shows that the
                    // unreadable one did not stop the link from delivering.
                    peer.SendSealed(bad, 0);
                    notice({"Status", TRemoteResourceType::Data, TResourceValue::FromString("first")});
                    notice({"Status", TRemoteResourceType::Data, TResourceValue::FromString("second")});
                    subscribed = true;
                    // Leaves the thread, not just the switch. The peer belongs to the test body,
                    // so its connection outlives the thread.
                    return;
                }
                default:
                    break;
            }
        }
    });

    ASSERT_TRUE(PumpUntil([&] { return !remote.log.profileDiscoveries.empty(); }));
    EXPECT_EQ(remote.log.pairedFromLocal, 1);
    auto target = remote.RemoteProfile("viewer-profile");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->ManagerIdentifier, managerId);
    ASSERT_TRUE(remote.profile->Connect(*target));
    std::vector<std::string> updates;
    // Set before subscribing, because the peer sends its notices straight after accepting.
    remote.profile->OnResourceUpdated = [&](TObject*, TRemoteResource* resource) {
        updates.push_back(resource->Value.Text());
    };
    TRemoteResource item;
    item.Name = "Status";
    EXPECT_TRUE(remote.profile->SubscribeToRemoteItem(*target, &item));
    ASSERT_TRUE(PumpUntil([&] { return updates.size() == 2; }));
    // Joining first means the serving thread can no longer change the flag checked next.
    serve.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(updates, (std::vector<std::string>{"first", "second"}));  // the unreadable notice raised nothing
}

}  // namespace
}  // namespace tethertest
