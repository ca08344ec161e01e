#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace remote {

// Splits the viewer's colon-list text into its items, in order.
//
// - Items are separated by ':' and by blanks (characters 1 to 32); blanks
//   around a separator do not count. A character 0 ends the text.
// - An empty text, or one of blanks only, has no items.
// - An item that starts with '"' is quoted: it runs to the next '"' that is
//   not one of a doubled pair, holds ':' and blanks, and "" inside it stands
//   for one '"'. Without a closing quote it runs to the end of the text. A
//   character right after the closing quote begins a new item.
// - Any other item runs to the next blank, ':' or the end; it may be empty
//   (two ':' in a row, or a leading ':'), and a '"' inside it is ordinary.
// - A ':' as the very last character adds an empty last item; a ':' followed
//   only by blanks adds none.
std::vector<std::string> SplitColonList(std::string_view text);

}  // namespace remote
