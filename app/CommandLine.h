#pragma once

#include <optional>

// Tavlore's command line: --help and --version print their text on standard
// output; anything else is a fault, told in one line on standard error.
// Returns the exit code when the program ends at once (0 after --help or
// --version, 2 after a fault), none when it goes on to start.
std::optional<int> HandleCommandLine(int argc, char** argv);
