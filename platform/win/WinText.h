#pragma once

// Text between the UTF-8 that the rest of the program speaks and the UTF-16
// of the Windows API, and the system's words for an error code.

#include <windows.h>

#include <string>
#include <string_view>

namespace tavlore::os::win {

std::wstring Wide(std::string_view text);
std::string Utf8(std::wstring_view text);
// The system's message for `code`, without its final period or line break.
std::string ErrorText(DWORD code);

}  // namespace tavlore::os::win
