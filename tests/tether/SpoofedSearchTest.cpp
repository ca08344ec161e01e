// Searches forged in a remote's name: anyone on a network can send UDP from
// another's address, so forged searches from the remote's own address must
// not spend the answers meant for its real ones.

#include "HostileNetwork.h"

namespace tethertest {
namespace {

TEST_F(HostileNetwork, SearchesForgedFromTheSearchersAddressLeaveItsRealSearchesAnswered)
{
    if (tavlore::test::UnderWine())
        GTEST_SKIP() << kWineUdpSource;
    const std::uint16_t port = ViewerDiscoveryPort();
    ASSERT_NE(port, 0);
    // 200 searches a second from 127.0.0.1, where the real remotes search from.
    std::atomic<std::size_t> searchBytes{0}, answerBytes{0};
    Attacker forger([&](const std::atomic<bool>& stop) {
        RawSocket source = BoundSocket(RawSocket::Type::Datagram, "127.0.0.1");
        if (!source.Valid())
            return;
        const tavlore::test::Endpoint to{"127.0.0.1", port};
        const auto end = Clock::now() + 60s;
        char buffer[600];
        for (std::uint32_t i = 0; !stop && Clock::now() < end; ++i) {
            const std::string search = wire::EncodeSearch({0x40000000u + i, IdentifierOf(i)});
            if (source.SendTo(search, to) > 0)
                searchBytes += search.size();
            for (long n; (n = source.Receive(buffer, sizeof buffer)) > 0;)
                answerBytes += static_cast<std::size_t>(n);
            std::this_thread::sleep_for(5ms);
        }
    });
    PumpFor(1s);
    int answered = 0;
    constexpr int kSearches = 28;
    for (int i = 0; i < kSearches; ++i)
        answered += remote->Find("viewer-manager") ? 1 : 0;
    const double ratio = searchBytes ? static_cast<double>(answerBytes) / static_cast<double>(searchBytes) : 0.0;
    std::printf(
        "[ figure   ] searches forged from the searcher's address at 200 a second: %d of %d real searches "
        "answered; the forger got %.2f times its bytes back\n",
        answered, kSearches, ratio);
    EXPECT_GE(answered * 100, kSearches * 95);
    EXPECT_LE(ratio, 4.0) << "answers exceed searches in bytes by more than 4 times";
}

}  // namespace
}  // namespace tethertest
