/*
 * Gives each test process network settings and a configuration file that no other run shares, and
 * keeps the main-thread queue moving while a test waits. IsolatedSettings takes a new port block
 * on each call through ReservePortBase, which tries lock files until one is free. The blocks are
 * not given back before the process ends, so a process that makes many settings uses up the range.
 */
#include "TetherTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "Synchronize.h"
#include "TestSystem.h"
#include "tether/TetheringSettings.h"

namespace tavlore::test {

const std::string kTestPassword = tether::GeneratePairingCode();

namespace {

constexpr int kBlock = 40;

struct PortRange {
    int first = 20000;
    int blocks = 300;  // 20000..31999, below the usual ephemeral ranges
};

// TAVLORE_TEST_PORTS=first-last gives a run a range of its own (the run
// under Wine takes one).
PortRange TestPorts()
{
    const char* text = std::getenv("TAVLORE_TEST_PORTS");
    if (!text || !*text)
        return {};
    int first = 0, last = 0;
    // The range must hold at least one block; ports left over at its end are not used. 12000-19999
    // is 8000 ports, so 200 blocks.
    if (std::sscanf(text, "%d-%d", &first, &last) != 2 || first < 1024 || last > 65535 || last - first + 1 < kBlock)
        throw std::runtime_error(std::string("TAVLORE_TEST_PORTS must be first-last, 40 ports or more from 1024 to "
                                             "65535, not '") +
                                 text + "'");
    return {first, (last - first + 1) / kBlock};
}

}  // namespace

std::uint16_t ReservePortBase()
{
    static const PortRange ports = TestPorts();
    // Processes start their search at different blocks, so they seldom compete for the same lock.
    // Unsigned arithmetic lets the product wrap without harm.
    const unsigned start = static_cast<unsigned>(CurrentProcessId()) * 7919u +
                           static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() % 1000);
    for (int i = 0; i < ports.blocks; ++i) {
        // Visits each block once, wrapping at the end: with 300 blocks and a start of 299, the
        // first try is 31960 and the second 20000.
        const int base =
            ports.first +
            static_cast<int>((start + static_cast<unsigned>(i)) % static_cast<unsigned>(ports.blocks)) * kBlock;
        if (LockForThisProcess("tavlore-tether-ports-" + std::to_string(base) + ".lock"))
            return static_cast<std::uint16_t>(base);
    }
    throw std::runtime_error("no free test port block: every tavlore-tether-ports-*.lock is held");
}

void UseFreshConfigFile()
{
    // Static, so the exit handler can use it without a capture. It is constructed before the
    // handler is registered, so it is destroyed only after the handler has run.
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tavlore-test-config-" + std::to_string(CurrentProcessId()));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    SetEnvironment("TETHER_CONFIG", (folder / "tether.conf").string());
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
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
        // The condition gets a last look at the deadline, since it may have come true since the
        // loop tested it.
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
