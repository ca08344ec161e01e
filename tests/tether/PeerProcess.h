#pragma once

// The test peer (TestPeer.cpp) in serve mode in a process of its own, with
// the given settings and, when asked, a lower limit of open descriptors.

#include <chrono>
#include <string>

#include "ChildProcess.h"
#include "tether/TetheringSettings.h"

namespace tethertest {

class PeerProcess {
public:
    // Starts the peer and waits for its "ready" line. `maxOpenFiles` > 0
    // lowers its descriptor limit (where ChildProcess::kCanLimitOpenFiles).
    explicit PeerProcess(const tether::TetheringSettings& settings, unsigned maxOpenFiles = 0)
        : process_(TETHER_TEST_PEER, {"serve", "60"},
                   {.environment = {{"TETHER_PASSWORD", settings.Password},
                                    {"TETHER_LOOPBACK_ONLY", "1"},
                                    {"TETHER_PORT_BASE", std::to_string(settings.PortBase)},
                                    {"TETHER_TIME_SCALE", std::to_string(settings.TimeScale)}},
                    .openFileLimit = maxOpenFiles})
    {
        ready_ = process_.ReadLine(std::chrono::seconds(30)) == "ready";
    }
    ~PeerProcess()
    {
        process_.CloseInput();  // asks it to end; the process is killed when it has not within 5 s
        process_.WaitForExit(std::chrono::seconds(5));
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Ready() const { return ready_; }

    // The processor time the peer used so far (user and system).
    std::chrono::milliseconds CpuTime() const { return process_.CpuTime(); }

private:
    tavlore::test::ChildProcess process_;
    bool ready_ = false;
};

}  // namespace tethertest
