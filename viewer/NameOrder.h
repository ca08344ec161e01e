#pragma once

#include <string_view>

namespace viewer {

// Whether the file name `a` comes before `b` in the order people expect:
// letter case ignored (ASCII letters), a run of digits compared as the number
// it writes ("photo 2" before "photo 10", "x007" beside "x7"), everything
// else by its bytes. Names that differ only in case or leading zeros are
// ordered by their bytes, so that the order is total.
bool NameBefore(std::string_view a, std::string_view b);

}  // namespace viewer
