#include "ColonList.h"

#include <array>

namespace remote {

namespace {

constexpr bool IsBlank(char c)
{
    const auto code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
}

// The characters that end an unquoted item: blanks and ':'.
constexpr auto kItemEnds = [] {
    std::array<bool, 256> ends{};
    for (int code = 1; code <= 32; ++code)
        ends[code] = true;
    ends[':'] = true;
    return ends;
}();

// Reads a quoted item whose opening quote is at `pos`; returns where reading
// goes on (the end of the text when the closing quote is missing).
std::size_t ReadQuoted(std::string_view text, std::size_t pos, std::string& item)
{
    ++pos;
    for (;;) {
        const std::size_t quote = text.find('"', pos);
        if (quote == std::string_view::npos) {
            item.append(text.substr(pos));
            return text.size();
        }
        item.append(text.substr(pos, quote - pos));
        if (quote + 1 < text.size() && text[quote + 1] == '"') {
            item += '"';
            pos = quote + 2;
            continue;
        }
        return quote + 1;
    }
}

}  // namespace

std::vector<std::string> SplitColonList(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    const std::size_t size = text.size();
    auto skipBlanks = [&](std::size_t pos) {
        while (pos < size && IsBlank(text[pos]))
            ++pos;
        return pos;
    };

    std::vector<std::string> items;
    std::size_t pos = skipBlanks(0);
    while (pos < size) {
        std::string& item = items.emplace_back();
        if (text[pos] == '"') {
            pos = ReadQuoted(text, pos, item);
        } else {
            const std::size_t start = pos;
            while (pos < size && !kItemEnds[static_cast<unsigned char>(text[pos])])
                ++pos;
            item.assign(text.substr(start, pos - start));
        }
        pos = skipBlanks(pos);
        if (pos < size && text[pos] == ':') {
            if (pos == size - 1)
                items.emplace_back();
            pos = skipBlanks(pos + 1);
        }
    }
    return items;
}

}  // namespace remote
