#include "remote/ColonList.h"

#include <algorithm>
#include <array>
#include <limits>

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
    return SplitColonList(text, std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max());
}

ColonListItems SplitColonList(std::string_view text, std::size_t mostItems, std::size_t mostChars)
{
    text = text.substr(0, text.find('\0'));
    const std::size_t size = text.size();
    auto skipBlanks = [&](std::size_t pos) {
        while (pos < size && In(kBlanks, text[pos]))
            ++pos;
        return pos;
    };

    ColonListItems items;
    items.chars_.reserve(std::min(size, mostChars));
    // Colons are the usual separators: room for that many items at once.
    items.ends_.reserve(std::min(static_cast<std::size_t>(std::count(text.begin(), text.end(), ':')) + 1, mostItems));
    // An item is read into the buffer, then kept or, past a bound, counted
    // and dropped again, with every item after it.
    std::size_t kept = 0;  // the buffer's size before the item being read
    auto endItem = [&] {
        if (items.leftOut_ == 0 && items.ends_.size() < mostItems && items.chars_.size() <= mostChars) {
            items.ends_.push_back(items.chars_.size());
            kept = items.chars_.size();
            return;
        }
        ++items.leftOut_;
        items.chars_.resize(kept);
    };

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

std::string LeftOutLine(std::size_t leftOut)
{
    return "(" + std::to_string(leftOut) + (leftOut == 1 ? " more item" : " more items") + " not shown)";
}

}  // namespace remote
