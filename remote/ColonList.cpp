#include "ColonList.h"

#include <algorithm>
#include <array>

namespace remote {

namespace {

// Blanks: the characters 1 to 32.
constexpr auto kBlanks = [] {
    std::array<bool, 256> blanks{};
    for (int code = 1; code <= 32; ++code)
        blanks[code] = true;
    return blanks;
}();

// The characters that end an unquoted item: blanks and ':'.
constexpr auto kItemEnds = [] {
    std::array<bool, 256> ends = kBlanks;
    ends[':'] = true;
    return ends;
}();

bool In(const std::array<bool, 256>& set, char c)
{
    return set[static_cast<unsigned char>(c)];
}

// Appends the quoted item whose opening quote is at `pos` to `chars`; returns
// where reading goes on (the end of the text when the closing quote is
// missing).
std::size_t ReadQuoted(std::string_view text, std::size_t pos, std::string& chars)
{
    ++pos;
    for (;;) {
        const std::size_t quote = text.find('"', pos);
        if (quote == std::string_view::npos) {
            chars.append(text.substr(pos));
            return text.size();
        }
        chars.append(text.substr(pos, quote - pos));
        if (quote + 1 < text.size() && text[quote + 1] == '"') {
            chars += '"';
            pos = quote + 2;
            continue;
        }
        return quote + 1;
    }
}

}  // namespace

std::vector<std::string> ColonListItems::ToStrings() const
{
    std::vector<std::string> strings;
    strings.reserve(size());
    for (std::size_t i = 0; i < size(); ++i)
        strings.emplace_back((*this)[i]);
    return strings;
}

ColonListItems SplitColonList(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    const std::size_t size = text.size();
    auto skipBlanks = [&](std::size_t pos) {
        while (pos < size && In(kBlanks, text[pos]))
            ++pos;
        return pos;
    };

    ColonListItems items;
    items.chars_.reserve(size);
    // Colons are the usual separators: room for that many items at once.
    items.ends_.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), ':')) + 1);
    auto endItem = [&] { items.ends_.push_back(items.chars_.size()); };

    std::size_t pos = skipBlanks(0);
    while (pos < size) {
        if (text[pos] == '"') {
            pos = ReadQuoted(text, pos, items.chars_);
        } else {
            const std::size_t start = pos;
            while (pos < size && !In(kItemEnds, text[pos]))
                ++pos;
            items.chars_.append(text.substr(start, pos - start));
        }
        endItem();
        pos = skipBlanks(pos);
        if (pos < size && text[pos] == ':') {
            if (pos == size - 1)
                endItem();  // an empty last item
            pos = skipBlanks(pos + 1);
        }
    }
    return items;
}

}  // namespace remote
