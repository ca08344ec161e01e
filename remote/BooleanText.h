#pragma once

#include <string_view>

namespace remote {

// Reads a Boolean text of the viewer's settings.
//
// - A decimal number gives true unless it is zero: optional spaces, an
//   optional sign, digits with at most one `decimalSeparator` among them (at
//   least one digit), optionally 'E' or 'e' with an optional sign and at
//   least one digit, optional spaces. No thousands separators, no hex.
//   "INF", "+INF", "-INF" and "NAN" in any letter case count as numbers
//   other than zero.
// - Otherwise "True" and "False" in any letter case.
// - Anything else, the empty text included, raises EConvertError
//   "'<text>' is not a valid boolean value".
bool StrToBool(std::string_view text, std::string_view decimalSeparator = ".");

}  // namespace remote
