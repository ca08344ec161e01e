#pragma once

// Debug log of the framework: written to standard error only when the
// environment holds TETHER_DEBUG=1. Never receives a password or key.
namespace tether {

bool DebugEnabled();
void DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tether
