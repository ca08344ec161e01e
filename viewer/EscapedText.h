#pragma once

// Text made safe for one-line-per-event output: control characters and the
// backslash become escapes (\n, \r, \t, \\, \xHH), so no value a peer sends
// can start a line of its own or steer a terminal.

#include <string>

namespace viewer {

std::string EscapeControlCharacters(const std::string& text);

}  // namespace viewer
