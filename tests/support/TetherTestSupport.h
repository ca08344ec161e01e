#pragma once

// Helpers for tests of programs on the networking framework: an isolated
// loopback configuration per test and a wait that keeps the main-thread
// hand-over going.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "tether/TetheringSettings.h"

namespace tavlore::test {

// A pairing code for this test run only, fresh and random in every process.
extern const std::string kTestPassword;

// Reserves a block of 40 ports (a discovery range and a session range) for
// this process until it ends, by a lock file (LockForThisProcess), so tests
// of every build running at the same time, natively or under Wine, never see
// each other. Each call gives a new block, from 20000-31999 or the range
// that TAVLORE_TEST_PORTS names ("12000-19999").
std::uint16_t ReservePortBase();

// Points TETHER_CONFIG at a settings file in a folder of this process's own
// under the temporary folder, emptied first of what an earlier process with
// the same number left and removed when this process ends.
void UseFreshConfigFile();

// Loopback only, its own port block, shortened discovery times.
tether::TetheringSettings IsolatedSettings(double timeScale = 0.1, const std::string& password = kTestPassword);

// Runs TThread::CheckSynchronize until `condition` holds or `limit` passes;
// returns whether it holds. Call on the main thread.
bool PumpUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// Runs TThread::CheckSynchronize for the whole `duration`.
void PumpFor(std::chrono::milliseconds duration);

}  // namespace tavlore::test
