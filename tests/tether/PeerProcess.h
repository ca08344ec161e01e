#pragma once

// The test peer (TestPeer.cpp) in serve mode in a process of its own, with
// the given settings and, when asked, a lower limit of open descriptors.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "tether/TetheringSettings.h"

namespace tethertest {

class PeerProcess {
public:
    // Starts the peer and waits for its "ready" line. `maxOpenFiles` > 0
    // lowers its RLIMIT_NOFILE.
    explicit PeerProcess(const tether::TetheringSettings& settings, rlim_t maxOpenFiles = 0)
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
            if (maxOpenFiles > 0) {
                const rlimit limit{maxOpenFiles, maxOpenFiles};
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                    ::_exit(126);
            }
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
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::fclose(stdout_);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Ready() const { return ready_; }
    pid_t Pid() const { return pid_; }

    // The processor time the peer used so far (user and system).
    std::chrono::milliseconds CpuTime() const
    {
        FILE* stat = std::fopen(("/proc/" + std::to_string(pid_) + "/stat").c_str(), "r");
        if (!stat)
            return {};
        unsigned long user = 0, system = 0;
        // Fields 14 and 15, after the command name in parentheses.
        const int read =
            std::fscanf(stat, "%*d (%*[^)]) %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system);
        std::fclose(stat);
        if (read != 2)
            return {};
        return std::chrono::milliseconds((user + system) * 1000 / static_cast<unsigned long>(::sysconf(_SC_CLK_TCK)));
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    FILE* stdout_ = nullptr;
    int status_ = 0;
    bool ready_ = false;
};

}  // namespace tethertest
