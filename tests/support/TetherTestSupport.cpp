#include "TetherTestSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "Synchronize.h"
#include "tether/TetheringSettings.h"

namespace tavlore::test {

const std::string kTestPassword = tether::GeneratePairingCode();

namespace {
constexpr int kFirstPort = 20000;
constexpr int kBlock = 40;
constexpr int kBlocks = 300;  // 20000..31999, below the usual ephemeral range
}  // namespace

std::uint16_t ReservePortBase()
{
    const unsigned start = static_cast<unsigned>(::getpid()) * 7919u +
                           static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() % 1000);
    for (int i = 0; i < kBlocks; ++i) {
        const int base = kFirstPort + static_cast<int>((start + static_cast<unsigned>(i)) % kBlocks) * kBlock;
        const std::string path = "/tmp/tavlore-tether-ports-" + std::to_string(base) + ".lock";
        const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return static_cast<std::uint16_t>(base);  // kept open: held until the process ends
        ::close(fd);
    }
    throw std::runtime_error("no free test port block under /tmp/tavlore-tether-ports-*.lock");
}

tether::TetheringSettings IsolatedSettings(double timeScale, const std::string& password)
{
    tether::TetheringSettings settings;
    settings.Password = password;
    settings.LoopbackOnly = true;
    settings.PortBase = ReservePortBase();
    settings.TimeScale = timeScale;
    return settings;
}

bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        TThread::CheckSynchronize(std::chrono::milliseconds(2));
    }
    return true;
}

void PumpFor(std::chrono::milliseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline)
        TThread::CheckSynchronize(std::chrono::milliseconds(2));
}

}  // namespace tavlore::test
