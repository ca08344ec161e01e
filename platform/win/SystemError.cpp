// Text conversions and error messages on Windows.

#include "SystemError.h"

#include "WinText.h"

namespace tavlore::os {

namespace win {

// Both conversions call the API twice: the first call, given no buffer, returns the size needed,
// and the second fills a string of that size.
std::wstring Wide(std::string_view text)
{
    // The API treats a length of zero as an error, so empty text returns early.
    if (text.empty())
        return {};
    // The explicit length lets the view lack a terminating null and keeps one out of the count.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string Utf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

std::string ErrorText(DWORD code)
{
    wchar_t* message = nullptr;
    // With ALLOCATE_BUFFER the system stores its own buffer's address in `message`, hence the
    // cast; it must outlive the copy into `text` and then go to LocalFree.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text = length ? Utf8(std::wstring_view(message, length)) : "";
    LocalFree(message);
    // "Access is denied.\r\n" becomes "Access is denied".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "system error " + std::to_string(code) : text;
}

}  // namespace win

std::string LastErrorText()
{
    // GetLastError is per thread and later API calls may overwrite it, so call this right after
    // the failure.
    return win::ErrorText(GetLastError());
}

}  // namespace tavlore::os
