#pragma once

#include <string>
#include <vector>

namespace viewer {

// Writes items as one colon-list text, the format the remote reads both of
// the viewer's resources in: items joined by ':'. The reader also splits at
// blanks (characters 1..32) and treats a leading double quote as the start
// of a quoted item, so an item is written in double quotes, with each inner
// double quote doubled, when it is empty, holds a blank or a ':', or starts
// with a double quote. Every other item is written as it stands.
//
// A text ends at a character 0 for the reader, so an item holding one cannot
// be carried: raises std::invalid_argument naming the item's position.
std::string WriteColonList(const std::vector<std::string>& items);

// One item as it stands in a colon list (quoted when it needs to be).
std::string WriteColonListItem(const std::string& item);

}  // namespace viewer
