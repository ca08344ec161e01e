// The remote side in this process, the viewer side in another one.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "TetherFixture.h"

namespace tethertest {
namespace {

// Starts the test peer in serve mode with the given settings and waits for "ready".
class PeerProcess {
public:
    explicit PeerProcess(const TetheringSettings& settings)
    {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            ::setenv("TETHER_PASSWORD", settings.Password.c_str(), 1);
            ::setenv("TETHER_LOOPBACK_ONLY", "1", 1);
            ::setenv("TETHER_PORT_BASE", std::to_string(settings.PortBase).c_str(), 1);
            ::setenv("TETHER_TIME_SCALE", std::to_string(settings.TimeScale).c_str(), 1);
            ::execl(TETHER_TEST_PEER, TETHER_TEST_PEER, "serve", "60", nullptr);
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = ::fdopen(out[0], "r");
        char line[64] = {};
        ready_ = std::fgets(line, sizeof line, stdout_) && std::string(line) == "ready\n";
    }
    ~PeerProcess()
    {
        ::close(stdin_);  // asks it to end
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(pid_, &status_, WNOHANG) == pid_)
                break;
            if (i == 499) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status_, 0);
            }
            std::this_thread::sleep_for(10ms);
        }
        std::fclose(stdout_);
    }
    bool Ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    FILE* stdout_ = nullptr;
    int status_ = 0;
    bool ready_ = false;
};

TEST(CrossProcess, RemoteInThisProcessDrivesAViewerInAnother)
{
    const TetheringSettings settings = tavlore::test::IsolatedSettings();
    PeerProcess peer(settings);
    ASSERT_TRUE(peer.Ready());
    Side remote(settings, "remote-manager", "remote-profile", true);
    remote.Enable();
    auto found = remote.Find("peer-viewer");
    ASSERT_TRUE(found);
    remote.manager->PairManager(*found);
    ASSERT_TRUE(PumpUntil([&] { return !remote.log.profileDiscoveries.empty(); }));
    auto target = remote.RemoteProfile("peer-profile");
    ASSERT_TRUE(target);
    ASSERT_TRUE(remote.profile->Connect(*target));
    TRemoteResource* item = remote.profile->GetRemoteResourceValue(*target, "Counter");
    ASSERT_NE(item, nullptr);
    std::vector<std::string> seen;
    remote.profile->OnResourceUpdated = [&](TObject*, TRemoteResource* resource) {
        seen.push_back(resource->Value.Text());
    };
    ASSERT_TRUE(remote.profile->SubscribeToRemoteItem(*target, item));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(remote.profile->RunRemoteAction(*target, "bump"));
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
}

}  // namespace
}  // namespace tethertest
