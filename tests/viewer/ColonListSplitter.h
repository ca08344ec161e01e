#pragma once

// Splits a colon-list text back into its items, the way the remote reads the
// viewer's resources: ':' and blanks (characters 1..32) separate items,
// blanks around a separator do not count, a leading double quote starts a
// quoted item in which doubled double quotes stand for one, and a character 0
// ends the text. Kept independent of the writer so that the round trip checks
// the writer against the reading rules rather than against itself.

#include <string>
#include <vector>

namespace viewer::testing {

inline std::vector<std::string> SplitColonList(const std::string& fullText)
{
    const std::string text = fullText.substr(0, fullText.find('\0'));
    const std::size_t n = text.size();
    auto blank = [&](std::size_t i) {
        const auto code = static_cast<unsigned char>(text[i]);
        return code >= 1 && code <= 32;
    };
    auto skipBlanks = [&](std::size_t& i) {
        while (i < n && blank(i))
            ++i;
    };

    std::vector<std::string> items;
    std::size_t i = 0;
    skipBlanks(i);
    if (i == n)
        return items;
    for (;;) {
        std::string item;
        if (text[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                item += text[i++];
            }
            if (!closed) {
                items.push_back(item);
                return items;
            }
        } else {
            while (i < n && !blank(i) && text[i] != ':')
                item += text[i++];
        }
        items.push_back(item);
        skipBlanks(i);
        if (i == n)
            return items;
        if (text[i] == ':') {
            if (i == n - 1)
                items.emplace_back();
            ++i;
            skipBlanks(i);
            if (i == n)
                return items;
        }
    }
}

}  // namespace viewer::testing
