#include "TetherTestSupport.h"

#include <stdexcept>
#include <thread>

#include "Synchronize.h"
#include "TestSystem.h"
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
    const unsigned start = static_cast<unsigned>(CurrentProcessId()) * 7919u +
                           static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() % 1000);
    for (int i = 0; i < kBlocks; ++i) {
        const int base = kFirstPort + static_cast<int>((start + static_cast<unsigned>(i)) % kBlocks) * kBlock;
        if (LockForThisProcess("tavlore-tether-ports-" + std::to_string(base) + ".lock"))
            return static_cast<std::uint16_t>(base);
    }
    throw std::runtime_error("no free test port block: every tavlore-tether-ports-*.lock is held");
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
