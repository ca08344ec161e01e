#pragma once

#include <string>
#include <vector>

namespace viewer {

// The images a viewer shows, by name.

// The names of the regular files in `folder` (symbolic links to regular files
// included; folders and other entries left out), sorted by name (NameBefore). Raises
// std::runtime_error naming the folder when it does not exist, is not a
// folder, cannot be read or holds no regular file.
std::vector<std::string> LoadImageFolder(const std::string& folder);

// The built-in list used when no folder is given. Its names hold blanks, a
// ':' and double quotes (one at the start), so that every quoting rule of the
// colon list is exercised on the wire.
std::vector<std::string> DemoImageNames();

}  // namespace viewer
