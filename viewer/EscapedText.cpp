/*
 * Escapes text byte by byte; bytes from 0x80 up pass unchanged, so UTF-8 text survives.
 */
#include "EscapedText.h"

#include <cstdio>

namespace viewer {

std::string EscapeControlCharacters(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            // Doubled so that a backslash followed by n in the input stays distinct from an
            // escaped line feed.
            case '\\':
                out += "\\\\";
                break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    // Room for four characters and the closing zero: byte 0x1B becomes \x1B.
                    char escape[5];
                    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
                    out += escape;
                } else {
                    out.push_back(c);
                }
        }
    }
    return out;
}

}  // namespace viewer
